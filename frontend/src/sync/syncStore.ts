import { create } from 'zustand';
import type { SyncStorageConfig } from '@common/bodies';
import type { SyncDrainReply, SyncReport, SyncStatus } from '@common/records';
import { errorMessage } from '../foundations/api';
import { translate } from '../foundations/i18n';
import { syncApi } from './syncApi';

export type Outcome = { ok: true } | { ok: false; error: string };

interface SyncState {
  status: SyncStatus | null;
  error: string | null;
  /** As typed; memory only, gone with the page load. */
  passphrase: string;
  setPassphrase(passphrase: string): void;
  load(): Promise<void>;
  saveStorage(config: SyncStorageConfig): Promise<Outcome>;
  clearStorage(): Promise<Outcome>;
  testStorage(): Promise<{ ok: boolean; error?: string }>;
  activateKey(): Promise<Outcome>;
  syncNow(mapId: string): Promise<{ ok: true; report: SyncReport } | { ok: false; error: string }>;
  drain(): Promise<{ ok: true; results: SyncDrainReply['results'] } | { ok: false; error: string }>;
}

/** Storage states the user must repair by hand, told in the interface's language. */
const REPAIR_TEXTS: Record<string, 'sync.headerMissing' | 'sync.headerRefused'> = {
  SYNC_HEADER_MISSING: 'sync.headerMissing',
  SYNC_HEADER_REFUSED: 'sync.headerRefused',
};

/** A thrown value that is not an error object is shown as an error whose message is that value as text. */
function failureText(thrown: unknown): string {
  const code = (thrown as { code?: unknown } | null)?.code;
  if (typeof code === 'string' && Object.hasOwn(REPAIR_TEXTS, code)) return translate(REPAIR_TEXTS[code]);
  return errorMessage(thrown instanceof Error || (thrown !== null && typeof thrown === 'object') ? thrown : new Error(String(thrown)));
}

export const useSyncStore = create<SyncState>()((set, get) => ({
  status: null,
  error: null,
  passphrase: '',
  setPassphrase: (passphrase) => set({ passphrase }),
  async load() {
    try {
      const status = await syncApi.status();
      set({ status, error: null });
    } catch (thrown) {
      set({ error: failureText(thrown) });
    }
  },
  async saveStorage(config) {
    try {
      await syncApi.saveStorage(config);
    } catch (thrown) {
      return { ok: false, error: failureText(thrown) };
    }
    await get().load();
    return { ok: true };
  },
  async clearStorage() {
    try {
      await syncApi.clearStorage();
    } catch (thrown) {
      return { ok: false, error: failureText(thrown) };
    }
    await get().load();
    return { ok: true };
  },
  async testStorage() {
    try {
      return await syncApi.testStorage();
    } catch (thrown) {
      return { ok: false, error: failureText(thrown) };
    }
  },
  async activateKey() {
    try {
      await syncApi.activatePassphrase(get().passphrase);
    } catch (thrown) {
      return { ok: false, error: failureText(thrown) };
    }
    await get().load();
    return { ok: true };
  },
  async syncNow(mapId) {
    let result: { ok: true; report: SyncReport } | { ok: false; error: string };
    try {
      result = { ok: true, report: await syncApi.syncMap(mapId, get().passphrase) };
    } catch (thrown) {
      result = { ok: false, error: failureText(thrown) };
    }
    // Also after a failure: a queued sync shows its badge.
    await get().load();
    return result;
  },
  async drain() {
    let results: SyncDrainReply['results'];
    try {
      results = (await syncApi.drain(get().passphrase)).results;
    } catch (thrown) {
      return { ok: false, error: failureText(thrown) };
    }
    await get().load();
    return { ok: true, results };
  },
}));
