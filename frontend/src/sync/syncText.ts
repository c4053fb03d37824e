// What the sync page shows and sends, as pure functions of the form, the status and the engine's replies.
import type { SyncStorageConfig, SyncStorageType } from '@common/bodies';
import type { SyncDrainReply, SyncReport } from '@common/records';
import { dateLocale, translate } from '../foundations/i18n';

export interface StorageForm {
  type: SyncStorageType;
  url: string;
  username: string;
  password: string;
  endpoint: string;
  bucket: string;
  accessKeyId: string;
  secretAccessKey: string;
  region: string;
  prefix: string;
  forcePathStyle: boolean;
}

export const DEFAULT_REGION = 'us-east-1';

export const EMPTY_FORM: StorageForm = {
  type: 'webdav',
  url: '',
  username: '',
  password: '',
  endpoint: '',
  bucket: '',
  accessKeyId: '',
  secretAccessKey: '',
  region: DEFAULT_REGION,
  prefix: 'tessarind',
  forcePathStyle: false,
};

/** The configuration sent on save: texts trimmed, secrets as typed, a blank region as the default one. */
export function configFromForm(form: StorageForm): SyncStorageConfig {
  if (form.type === 's3') {
    return {
      type: 's3',
      endpoint: form.endpoint.trim(),
      region: form.region.trim() || DEFAULT_REGION,
      bucket: form.bucket.trim(),
      accessKeyId: form.accessKeyId.trim(),
      secretAccessKey: form.secretAccessKey,
      prefix: form.prefix.trim(),
      forcePathStyle: form.forcePathStyle,
    };
  }
  return { type: 'webdav', url: form.url.trim(), username: form.username.trim(), password: form.password, prefix: form.prefix.trim() };
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** The replace form, filled from what the engine shows; the secrets always start empty. */
export function formFromMasked(masked: Record<string, unknown>): StorageForm {
  return {
    ...EMPTY_FORM,
    type: masked.type === 's3' ? 's3' : 'webdav',
    url: text(masked.url),
    username: text(masked.username),
    endpoint: text(masked.endpoint),
    bucket: text(masked.bucket),
    prefix: text(masked.prefix),
    region: typeof masked.region === 'string' ? masked.region : DEFAULT_REGION,
    forcePathStyle: masked.forcePathStyle === true,
  };
}

const SECRET_NAMES = new Set(['password', 'secret', 'secretaccesskey']);

/** The entries of the masked configuration shown as "name: value": never the type, never a secret. */
export function maskedEntries(masked: Record<string, unknown>): Array<[string, string]> {
  return Object.entries(masked)
    .filter(([name]) => name !== 'type' && !SECRET_NAMES.has(name.toLowerCase()))
    .map(([name, value]) => [name, value !== null && typeof value === 'object' ? JSON.stringify(value) : String(value)]);
}

// The range of dates a JavaScript date can hold.
const MAX_TIME = 8.64e15;

/** "last sync: …" with the date in the interface's locale, or "never synced" when there is no valid time. */
export function lastSyncText(syncedAt: unknown): string {
  if (typeof syncedAt !== 'number' || !Number.isFinite(syncedAt) || Math.abs(syncedAt) > MAX_TIME) {
    return translate('sync.lastSync', { date: translate('sync.neverSynced') });
  }
  const date = new Date(syncedAt).toLocaleString(dateLocale(), {
    day: 'numeric',
    month: 'short',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
  return translate('sync.lastSync', { date });
}

/** One line that says what a map sync did. */
export function reportText(report: SyncReport): string {
  const parts: string[] = [];
  if (report.adopted) parts.push(translate('sync.reportAdopted'));
  parts.push(translate('sync.reportNodes', { upserted: report.apply.upsertedNodes, deleted: report.apply.deletedNodes }));
  if (report.apply.upsertedConnections > 0 || report.apply.deletedConnections > 0) {
    parts.push(translate('sync.reportConnections', { upserted: report.apply.upsertedConnections, deleted: report.apply.deletedConnections }));
  }
  if (report.conflicts.length > 0) parts.push(translate('sync.reportConflicts', { count: report.conflicts.length }));
  if (report.mediaPushed.length > 0) parts.push(translate('sync.reportMediaPushed', { count: report.mediaPushed.length }));
  if (report.mediaPulled.length > 0) parts.push(translate('sync.reportMediaPulled', { count: report.mediaPulled.length }));
  if (report.notes.length > 0) parts.push(report.notes[0]);
  return parts.join(' · ');
}

/** The outcome of a queue retry: how many were retried and succeeded, then what still waits. */
export function drainText(results: SyncDrainReply['results']): string {
  const succeeded = results.filter((r) => r.ok).length;
  const failed = results.filter((r) => !r.ok);
  let line = translate('sync.drainResult', { retried: results.length, ok: succeeded });
  if (failed.length > 0) line += translate('sync.drainStillQueued', { count: failed.length, error: failed[0].error ?? '' });
  return line;
}

/** The line under a map's row after a sync: what it did, or why it failed. */
export interface MapReport {
  ok: boolean;
  text: string;
}

/** The line a map's row gets from the outcome of its sync. */
export function mapReport(result: { ok: true; report: SyncReport } | { ok: false; error: string }): MapReport {
  if (result.ok) return { ok: true, text: reportText(result.report) };
  return { ok: false, text: result.error || translate('sync.syncFailed') };
}

/** After a retry of the queue, a map whose sync now succeeded no longer shows the failure of an earlier one. */
export function clearSucceeded(reports: Record<string, MapReport>, results: SyncDrainReply['results']): Record<string, MapReport> {
  const next = { ...reports };
  for (const r of results) if (r.ok && next[r.mapId]?.ok === false) delete next[r.mapId];
  return next;
}
