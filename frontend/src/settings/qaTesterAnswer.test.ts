import { describe, expect, it } from 'vitest';
import { languageStore } from '../foundations/i18n';
import { endOfStream, foldTesterEvent, STREAMING_ANSWER } from './qaTesterAnswer';

const fold = (events: unknown[]) => events.reduce(foldTesterEvent, STREAMING_ANSWER);

describe('tester answer', () => {
  languageStore.setState({ lang: 'en' });

  it('searches, collects sources with the address standing in for a missing title, and streams text', () => {
    const answer = fold([
      { type: 'tool', name: 'web_search', args: { q: 'x' } },
      { type: 'source', url: 'https://a.example/', title: '' },
      { type: 'source', url: '' },
      { type: 'source', url: 'https://b.example/', title: 'B' },
      { type: 'delta', text: 'See [1]' },
      { type: 'proposal', proposalType: 'node' },
      { type: 'done' },
    ]);
    expect(answer).toEqual({
      state: 'done',
      text: 'See [1]',
      searching: false,
      sources: [
        { title: 'https://a.example/', url: 'https://a.example/' },
        { title: 'B', url: 'https://b.example/' },
      ],
    });
  });

  it('replaces a partial answer with the error, or the provider-error text without a message', () => {
    expect(fold([{ type: 'delta', text: 'partial' }, { type: 'error', code: 'AI_PROVIDER_ERROR', message: 'model crashed' }])).toMatchObject({ state: 'error', text: 'model crashed' });
    expect(fold([{ type: 'delta', text: 'partial' }, { type: 'error' }])).toMatchObject({ state: 'error', text: 'provider error' });
  });

  it('takes a body that ends without done or error for a broken connection', () => {
    expect(endOfStream(fold([{ type: 'delta', text: 'cut' }]))).toMatchObject({ state: 'error', text: 'provider error' });
    expect(endOfStream(fold([{ type: 'delta', text: 'whole' }, { type: 'done' }]))).toMatchObject({ state: 'done', text: 'whole' });
  });
});
