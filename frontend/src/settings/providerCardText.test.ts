import { describe, expect, it } from 'vitest';
import type { AiProvider } from '@common/ai';
import { languageStore } from '../foundations/i18n';
import { ModelsFailure } from './aiSettingsClient';
import { modelsFailureText, modelsLine, probeTail, providerBadge } from './providerCardText';

function provider(over: Partial<AiProvider>): AiProvider {
  return { id: 'p', label: 'P', local: true, status: 'ok', models: [], baseUrl: '', requiresApiKey: false, hasApiKey: false, ...over };
}

describe('provider card texts', () => {
  languageStore.setState({ lang: 'en' });

  it.each([
    [{ status: 'ok' }, 'badge badge-ok', 'active · local'],
    [{ status: 'unreachable' }, 'badge badge-warn', 'unreachable · local'],
    [{ status: 'ready', local: false, requiresApiKey: true, hasApiKey: true }, 'badge badge-ok', 'ready · key in env'],
    [{ status: 'needs-key', local: false, requiresApiKey: true }, 'badge badge-warn', 'needs API key'],
    [{ status: 'strange' as never }, 'badge badge-warn', 'strange · local'],
  ] as const)('badge %j', (over, className, text) => {
    expect(providerBadge(provider(over))).toEqual({ className, text });
  });

  it('shows six models and an ellipsis when there are more', () => {
    const eight = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'];
    expect(modelsLine('live listing', eight)).toBe('live listing: a, b, c, d, e, f…');
    expect(modelsLine('live listing', eight.slice(0, 6))).toBe('live listing: a, b, c, d, e, f');
    expect(modelsLine('provider down', null)).toBe('provider down');
  });

  it('cuts the probe detail to 120 characters', () => {
    expect(probeTail({ toolsSupported: false, reason: 'unreachable', detail: 'x'.repeat(200), durationMs: 12 })).toBe(
      ` (unreachable) · 12ms · ${'x'.repeat(120)}`,
    );
    expect(probeTail({ toolsSupported: true, durationMs: 0 })).toBe(' · 0ms');
  });

  it.each([
    ['a provider that is not running', new ModelsFailure('LM Studio is not reachable', 'PROVIDER_UNREACHABLE'), 'unreachable'],
    ['a provider error', new ModelsFailure('Z.ai: HTTP 401', 'AI_PROVIDER_ERROR'), 'Z.ai: HTTP 401'],
    ['a bare status', new ModelsFailure('HTTP 500', undefined), 'HTTP 500'],
    ['no reply at all', new TypeError('Failed to fetch'), 'Failed to fetch'],
    ['a thrown non-error', 'boom', 'error'],
  ])('models line after %s', (_name, error, text) => {
    expect(modelsFailureText(error)).toBe(text);
  });
});
