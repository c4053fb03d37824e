import type { AiProvider, ToolProbeResult } from '@common/ai';
import { translate } from '../foundations/i18n';

const STATUS_KEYS: Record<string, string> = {
  ok: 'settings.status.ok',
  ready: 'settings.status.ready',
  'needs-key': 'settings.status.needsKey',
  unreachable: 'settings.status.unreachable',
};

/** The badge of a provider card: its class and its text. An unknown status is shown as it is, as a warning. */
export function providerBadge(provider: AiProvider): { className: string; text: string } {
  const good = provider.status === 'ok' || provider.status === 'ready';
  const statusKey = STATUS_KEYS[provider.status];
  let text = statusKey ? translate(statusKey) : String(provider.status);
  if (provider.requiresApiKey) {
    if (provider.hasApiKey) text += translate('settings.badgeKeyEnv');
  } else {
    text += translate('settings.badgeLocal');
  }
  return { className: good ? 'badge badge-ok' : 'badge badge-warn', text };
}

/**
 * The models line of a failed listing: a provider that is not running reads as the status text
 * "unreachable"; any other failure shows its message.
 */
export function modelsFailureText(error: unknown): string {
  if ((error as { code?: unknown } | null)?.code === 'PROVIDER_UNREACHABLE') return translate('settings.status.unreachable');
  return error instanceof Error && error.message !== '' ? error.message : translate('settings.fallbackError');
}

/** The models line: its text, then the first six names and "…" when there are more. */
export function modelsLine(text: string, models: readonly string[] | null): string {
  if (!models || models.length === 0) return text;
  return `${text}: ${models.slice(0, 6).join(', ')}${models.length > 6 ? '…' : ''}`;
}

/** The probe line after its bold verdict: reason, duration and the start of the detail. */
export function probeTail(result: ToolProbeResult): string {
  let tail = '';
  if (result.reason !== undefined) tail += ` (${result.reason})`;
  tail += ` · ${result.durationMs}ms`;
  if (result.detail !== undefined) tail += ` · ${result.detail.slice(0, 120)}`;
  return tail;
}
