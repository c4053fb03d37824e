import { describe, expect, it } from 'vitest';
import type { NodeRecord } from '@common/records';
import { languageStore, translate } from '../foundations/i18n';
import { configChanges, deepContext, resultQuote, sourceNodeTitle, wholeSourceQuote, type ConfigFields } from './researchRules';

const fields = (over: Partial<ConfigFields>): ConfigFields => ({
  provider: 'ddg',
  keyInput: '',
  baseUrlInput: '',
  maxResultsInput: '8',
  languageInput: '',
  depth: 'basic',
  ...over,
});

const node = (id: string, title: string, contentJson: Record<string, unknown> = {}): NodeRecord =>
  ({ id, title, contentJson, mapId: 'm' }) as unknown as NodeRecord;

describe('configuration changes', () => {
  it.each([
    ['a key left from another provider is sent too', fields({ keyInput: ' k-123 ' }), { provider: 'ddg', apiKey: 'k-123', maxResults: 8, language: '' }],
    ['searxng with an empty base URL sends none', fields({ provider: 'searxng', baseUrlInput: '  ' }), { provider: 'searxng', maxResults: 8, language: '' }],
    ['searxng with a base URL', fields({ provider: 'searxng', baseUrlInput: ' http://127.0.0.1:8888 ' }), { provider: 'searxng', baseUrl: 'http://127.0.0.1:8888', maxResults: 8, language: '' }],
    ['abc sends no maxResults', fields({ maxResultsInput: 'abc' }), { provider: 'ddg', language: '' }],
    ['15 is sent as it is', fields({ maxResultsInput: '15' }), { provider: 'ddg', maxResults: 15, language: '' }],
    ['leading digits count', fields({ maxResultsInput: '12abc' }), { provider: 'ddg', maxResults: 12, language: '' }],
    ['tavily sends its depth, the language trimmed', fields({ provider: 'tavily', depth: 'advanced', languageInput: ' it ' }), { provider: 'tavily', maxResults: 8, language: 'it', tavilyDepth: 'advanced' }],
  ])('%s', (_name, input, expected) => {
    expect(configChanges(input)).toEqual(expected);
  });
});

describe('deep context', () => {
  const alfa = node('a', 'Alfa', { markdown: '  ', notes: ['Beta', 'Gamma'] });
  const other = node('b', 'Other', { markdown: 'Body text' });
  const untitled = node('c', '');
  const nodes = { a: alfa, b: other, c: untitled };
  it.each([
    ['no map', false, null, ''],
    ['a selected node: title, Markdown and notes', true, 'a', 'Alfa\n\nBeta\nGamma'],
    ['a selected node with Markdown', true, 'b', 'Other\n\nBody text'],
    ['a selected node not in the store', true, 'gone', ''],
    ['no selection: every non-empty title', true, null, 'Alfa\nOther'],
  ])('%s', (_name, hasMap, selected, expected) => {
    expect(deepContext(hasMap as boolean, selected as string | null, nodes, [alfa, other, untitled])).toBe(expected);
  });
  it('is cut to 4000 code units', () => {
    expect(deepContext(true, 'x', { x: node('x', 'y'.repeat(5000)) }, []).length).toBe(4000);
  });
});

describe('source node texts', () => {
  it('a result without a title is named after its address and cites its snippet, else the address', () => {
    const bare = { title: '', url: 'https://e.org/p', snippet: 'Snip' };
    expect(sourceNodeTitle(bare)).toBe('https://e.org/p');
    expect(resultQuote(bare)).toBe('Snip');
    expect(resultQuote({ title: '', url: 'https://e.org/p' })).toBe('https://e.org/p');
    expect(resultQuote({ title: 'T', url: 'https://e.org/p', snippet: '' })).toBe('T');
    expect(sourceNodeTitle({ title: 'x'.repeat(499) + '😀', url: 'u' })).toBe('x'.repeat(499));
  });
});

describe('whole-source citations', () => {
  it.each([
    ['en', { title: 'Dome notes', url: 'https://e.org' }, 'Source: Dome notes'],
    ['it', { title: 'Appunti', url: 'https://e.org' }, 'Fonte: Appunti'],
    ['en', { title: '', url: 'https://e.org/x' }, 'Source: https://e.org/x'],
  ] as const)('in %s: %j', (lang, source, expected) => {
    languageStore.getState().setLang(lang);
    expect(wholeSourceQuote(source, translate)).toBe(expected);
  });
});

describe('the deep-search hint', () => {
  it.each([
    ['en', 'research.contextMap', '(reads the top pages found and ranks them by relevance to the whole map — slower)'],
    ['en', 'research.contextSelectedNode', '(reads the top pages found and ranks them by relevance to the selected node — slower)'],
    ['it', 'research.contextMap', '(legge le prime pagine trovate e le ordina per attinenza col contesto della mappa — più lenta)'],
    ['it', 'research.contextSelectedNode', '(legge le prime pagine trovate e le ordina per attinenza col nodo selezionato — più lenta)'],
  ] as const)('reads as one phrase in %s with %s', (lang, contextKey, expected) => {
    languageStore.setState({ lang });
    expect(translate('research.deepHint', { context: translate(contextKey) })).toBe(expected);
    languageStore.setState({ lang: 'it' });
  });
});
