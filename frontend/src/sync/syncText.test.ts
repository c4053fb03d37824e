import { beforeEach, describe, expect, it } from 'vitest';
import type { SyncReport } from '@common/records';
import { languageStore } from '../foundations/i18n';
import { clearSucceeded, configFromForm, drainText, EMPTY_FORM, formFromMasked, lastSyncText, mapReport, maskedEntries, reportText } from './syncText';

const report = (over: Partial<SyncReport> = {}, apply: Partial<SyncReport['apply']> = {}): SyncReport => ({
  adopted: false,
  apply: { upsertedNodes: 0, deletedNodes: 0, upsertedConnections: 0, deletedConnections: 0, ...apply },
  conflicts: [],
  mediaPushed: [],
  mediaPulled: [],
  notes: [],
  ...over,
});

beforeEach(() => languageStore.getState().setLang('it'));

describe('the configuration sent on save', () => {
  it('trims texts, keeps secrets as typed and gives a blank region the default', () => {
    expect(configFromForm({ ...EMPTY_FORM, url: ' https://dav.example/files/ ', username: ' ana ', password: ' p w ', prefix: ' maps ' })).toEqual({
      type: 'webdav',
      url: 'https://dav.example/files/',
      username: 'ana',
      password: ' p w ',
      prefix: 'maps',
    });
    expect(
      configFromForm({ ...EMPTY_FORM, type: 's3', endpoint: ' http://127.0.0.1:9000 ', region: '   ', bucket: ' b ', accessKeyId: ' AK ', secretAccessKey: ' s ', forcePathStyle: true }),
    ).toEqual({ type: 's3', endpoint: 'http://127.0.0.1:9000', region: 'us-east-1', bucket: 'b', accessKeyId: 'AK', secretAccessKey: ' s ', prefix: 'tessarind', forcePathStyle: true });
  });

  it('fills the replace form from the masked view with empty secrets, and only a real true ticks path-style', () => {
    const form = formFromMasked({ type: 's3', endpoint: 'http://h', bucket: 'b', region: 7, prefix: '', forcePathStyle: 'true', accessKeyId: 'AKIA…WXYZ' });
    expect(form).toMatchObject({ type: 's3', endpoint: 'http://h', bucket: 'b', region: 'us-east-1', prefix: '', forcePathStyle: false, accessKeyId: '', secretAccessKey: '' });
    expect(formFromMasked({ url: 'https://x', username: 'u' })).toMatchObject({ type: 'webdav', url: 'https://x', username: 'u', password: '' });
  });

  it('shows every masked entry but the type and secrets, objects as JSON', () => {
    expect(maskedEntries({ type: 'webdav', url: 'https://x', password: 'p', secretAccessKey: 's', extra: { a: 1 }, n: null, forcePathStyle: false })).toEqual([
      ['url', 'https://x'],
      ['extra', '{"a":1}'],
      ['n', 'null'],
      ['forcePathStyle', 'false'],
    ]);
  });
});

describe('texts of outcomes', () => {
  it.each([
    [report(), '+0 nodi / −0'],
    [report({ adopted: true, notes: ['first note', 'second'] }, { upsertedNodes: 3 }), 'mappa adottata dallo storage · +3 nodi / −0 · first note'],
    [
      report({ conflicts: [{ kind: 'node', id: 'n', kept: 'local', reason: 'both-changed' }], mediaPushed: ['m'], mediaPulled: ['a', 'b'] }, { deletedConnections: 1 }),
      '+0 nodi / −0 · legami +0 / −1 · 1 conflitti risolti (LWW) · 1 media caricati · 2 media scaricati',
    ],
  ])('report %#', (r, expected) => {
    expect(reportText(r)).toBe(expected);
  });

  it('retry of the queue with one still failing', () => {
    expect(
      drainText([
        { mapId: 'a', ok: true },
        { mapId: 'b', ok: false, error: 'timeout' },
        { mapId: 'c', ok: true },
      ]),
    ).toBe('riprovate 3 sync: 2 riuscite, 1 ancora in coda (timeout)');
    expect(drainText([])).toBe('riprovate 0 sync: 0 riuscite');
  });

  it('last sync: a valid time in the interface locale, anything else never synced', () => {
    languageStore.getState().setLang('en');
    expect(lastSyncText(Date.UTC(2026, 2, 5, 12, 0))).toMatch(/^last sync: Mar 5, 2026/);
    for (const bad of [null, undefined, '2026-01-01T00:00:00Z', Number.NaN, Infinity, 1e300]) {
      expect(lastSyncText(bad)).toBe('last sync: never synced');
    }
  });
});

describe("the line under a map's row", () => {
  it('is the report of a sync that worked, and an error with the reason (or a fallback) for one that failed', () => {
    expect(mapReport({ ok: true, report: report({}, { upsertedNodes: 2 }) })).toEqual({ ok: true, text: '+2 nodi / −0' });
    expect(mapReport({ ok: false, error: 'manca il file' })).toEqual({ ok: false, text: 'manca il file' });
    expect(mapReport({ ok: false, error: '' })).toEqual({ ok: false, text: 'sincronizzazione non riuscita' });
  });

  it('loses its error once a retry of the queue syncs that map, and keeps everything else', () => {
    const reports = { a: { ok: false, text: 'x' }, b: { ok: false, text: 'y' }, c: { ok: true, text: 'fatto' } };
    expect(
      clearSucceeded(reports, [
        { mapId: 'a', ok: true },
        { mapId: 'b', ok: false, error: 'ancora' },
        { mapId: 'c', ok: true },
      ]),
    ).toEqual({ b: { ok: false, text: 'y' }, c: { ok: true, text: 'fatto' } });
  });
});
