import type { Db } from '../../db/connection';
import type { SyncStorageConfig } from '@common/bodies';
import type { SyncDrainReply, SyncReport, SyncStatus, SyncTestReply } from '@common/records';
import { AppError } from '../../http/errors';
import { log } from '../../log';
import { reading, writing } from '../../db/tx';
import {
  applySnapshot,
  clearQueue,
  readFieldTimes,
  storeChecksums,
  localMapTitles,
  mapExists,
  queueMap,
  queuedSyncs,
  readBase,
  readLocalSnapshot,
  readSent,
  readStorageConfig,
  recordSent,
  syncTimes,
  writeStorageConfig,
  type LocalMedia,
} from '../../db/sync';
import { openBackend } from './backends';
import { TRANSFER_LIMITS, type TransferLimits } from './backends/transfer';
import { classifyFailure, PreconditionFailed, StorageLocked, StorageRefused, StorageUnreachable, type SyncBackend } from './backends/backend';
import {
  BlobRejected,
  deriveKeys,
  fingerprint,
  keyCheckRecord,
  keyMatches,
  newKdfParams,
  open,
  kdfParamsProblem,
  randomKey,
  seal,
  type KdfParams,
  type SyncKeys,
} from './crypto';
import { fileChecksum, mediaFile, pullMedium, pushMedium, SHA256_HEX } from './media';
import { descendsFrom, nextLineage, stamped, trustedBase } from './lineage';
import { mergeStamped } from './merge';
import { compacted, latestStamps, ownChangesKept, stampLocal, stampRemote } from './stamps';
import { recordsOf } from './fields';
import {
  decodeIndex,
  decodeSnapshot,
  encodeSnapshot,
  sameContent,
  SNAPSHOT_FORMAT,
  SnapshotUnreadable,
  type MapSnapshot,
  type StorageIndex,
} from './snapshot';
import { configProblem, plainHttpNote, storageId, storageView, withKeptCredentials } from './storage-config';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import { removeMediaFiles } from '../media-files';

const HEADER_NAME = 'tessarind-sync.json';
const INDEX_NAME = 'index.bin';
// The largest blob of each kind read from a storage: well above anything this app writes, far below what
// would strain the engine. A storage that sends more is refused.
const HEADER_MAX_BYTES = 64 * 1024;
const INDEX_MAX_BYTES = 32 * 1024 * 1024;
const MAP_MAX_BYTES = 256 * 1024 * 1024;
const PROBE_BYTES = 32;
const SYNC_FORMAT = 1;
const STATUS_INDEX_WAIT_MS = 4000;
/** How long a device that made a storage's header waits before reading back which header stands. */
const HEADER_SETTLE_MS = 1000;
/** How many times a map is merged again when another device wrote it in between. */
const MERGE_ROUNDS = 5;

export const WRONG_PASSPHRASE = () =>
  new AppError(403, 'SYNC_WRONG_PASSPHRASE', 'wrong passphrase: it does not match the key already used on this storage');
const HEADER_MISSING = () =>
  new AppError(
    409,
    'SYNC_HEADER_MISSING',
    'the storage holds maps but its sync header (tessarind-sync.json) is gone: put it back from a backup or from a copy of the storage; no new key is made, since it would lock out every device',
  );
const HEADER_TOO_COSTLY = () =>
  new AppError(
    502,
    'SYNC_HEADER_REFUSED',
    'the sync header on the storage asks for a key derivation heavier than this app ever writes: it was altered or not written by this app, and is not used',
  );
const NOT_CONFIGURED = () => new AppError(409, 'SYNC_NOT_CONFIGURED', 'no sync storage is configured: configure the storage first');

/** A sync error as the page shows it, and whether the map waits in the queue for it. */
export function syncFailure(error: unknown): { appError: AppError; queue: boolean } {
  if (error instanceof AppError) return { appError: error, queue: false };
  if (error instanceof StorageLocked) {
    return {
      appError: new AppError(
        503,
        'SYNC_LOCKED',
        'the map is locked on the storage by another client: this sync waits in the queue and is tried again later',
      ),
      queue: true,
    };
  }
  if (error instanceof StorageUnreachable) return { appError: new AppError(502, 'SYNC_STORAGE_UNREACHABLE', error.message), queue: true };
  if (error instanceof StorageRefused) return { appError: new AppError(502, 'SYNC_STORAGE_REFUSED', error.message), queue: false };
  if (error instanceof BlobRejected) {
    return {
      appError: new AppError(
        502,
        'SYNC_BLOB_REJECTED',
        'a file on the storage failed the integrity check (altered, swapped or written with another key): nothing was applied',
      ),
      queue: false,
    };
  }
  if (error instanceof SnapshotUnreadable) return { appError: new AppError(502, 'SYNC_BLOB_UNREADABLE', error.message), queue: false };
  if (error instanceof PreconditionFailed) {
    return { appError: new AppError(503, 'SYNC_BUSY', 'the map kept changing on the storage: try again'), queue: true };
  }
  // A fault in the engine itself, or in its database, is not the storage's: it goes to the error handler.
  const code = (error as { code?: unknown })?.code;
  if (error instanceof TypeError || error instanceof RangeError || error instanceof ReferenceError || (typeof code === 'string' && code.startsWith('SQLITE_'))) {
    throw error;
  }
  // Anything else comes from the transfer (network libraries, streams cut short): a transport failure.
  return syncFailure(classifyFailure(error, undefined));
}

interface Header {
  format: number;
  kdf: KdfParams;
  check: string;
}

function parseHeader(data: Buffer): Header {
  let value: Header | null = null;
  try {
    value = JSON.parse(data.toString('utf8')) as Header;
  } catch {
    // refused below
  }
  if (value && value.format === SYNC_FORMAT && typeof value.check === 'string') {
    const problem = kdfParamsProblem(value.kdf);
    if (problem === null) return value;
    if (problem === 'too-costly') throw HEADER_TOO_COSTLY();
  }
  throw new StorageRefused('the storage holds a sync header this version cannot read');
}

interface ActiveKey {
  salt: string;
  passphrase: string; // a keyed fingerprint, never the passphrase itself
  keys: SyncKeys;
}

/**
 * The engine's sync: storage configuration, the key derived from the passphrase (kept in memory only),
 * map synchronisation with merge, media transfer and the offline queue. One instance per engine; syncs run
 * one at a time.
 */
export class SyncService {
  private readonly activeKeys = new Map<string, ActiveKey>();
  private readonly fingerprintKey = randomKey();
  /** Since when each map's sync has found it locked by another client, for the text that says so. */
  private readonly lockedSince = new Map<string, number>();
  private turn: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly db: Db,
    private readonly mediaDir: string,
    private readonly enginePort: number,
    private readonly limits: TransferLimits = TRANSFER_LIMITS,
  ) {}

  /** The storage's backend for one call; `signal` is the caller's, which stops its transfers when it goes. */
  private backend(config: SyncStorageConfig, signal?: AbortSignal): SyncBackend {
    return openBackend(config, { enginePort: this.enginePort, limits: this.limits, signal });
  }

  private exclusive<T>(run: () => Promise<T>): Promise<T> {
    const next = this.turn.then(run, run);
    this.turn = next.catch(() => undefined);
    return next;
  }

  private current(): { config: SyncStorageConfig; id: string } | null {
    const config = reading(this.db, (tx) => readStorageConfig(tx));
    return config ? { config, id: storageId(config) } : null;
  }

  // ---- E25 ----

  async status(signal?: AbortSignal): Promise<SyncStatus> {
    const storage = this.current();
    const keyReady = storage ? this.activeKeys.has(storage.id) : false;
    const { local, times, pending } = reading(this.db, (tx) => ({
      local: localMapTitles(tx),
      times: storage ? syncTimes(tx, storage.id) : new Map<string, number>(),
      pending: queuedSyncs(tx),
    }));
    const pendingOf = new Map(pending.map((p) => [p.mapId, p]));
    const maps: SyncStatus['maps'] = local.map((m) => ({
      mapId: m.id,
      title: m.title,
      syncedAt: times.get(m.id) ?? null,
      ...(pendingOf.has(m.id) ? { pending: { lastError: pendingOf.get(m.id)!.lastError } } : {}),
    }));
    if (storage && keyReady) {
      // The status must come back quickly even with the storage slow or away: its maps are then left out.
      // The index read stops with the wait, and with the caller: nothing goes on downloading for nobody.
      // An explicit timer: a combined signal can be collected before it fires, and the wait would go on.
      const waited = new AbortController();
      const timer = setTimeout(() => waited.abort(), STATUS_INDEX_WAIT_MS);
      const callerGone = () => waited.abort();
      signal?.addEventListener('abort', callerGone, { once: true });
      let index: StorageIndex | null;
      try {
        index = await this.readIndex(this.backend(storage.config, waited.signal), this.activeKeys.get(storage.id)!.keys).catch(() => null);
      } finally {
        clearTimeout(timer);
        signal?.removeEventListener('abort', callerGone);
      }
      const known = new Set(local.map((m) => m.id));
      for (const [mapId, entry] of Object.entries(index?.maps ?? {})) {
        if (!known.has(mapId)) maps.push({ mapId, title: entry.title, syncedAt: null });
      }
    }
    return { storage: storage ? storageView(storage.config) : null, keyReady, maps, pending };
  }

  // ---- E26, E27 ----

  saveStorage(input: SyncStorageConfig): void {
    const config = trimmed(input);
    const problem = configProblem(config);
    if (problem) throw new AppError(400, 'VALIDATION_ERROR', problem);
    writing(this.db, (tx) => writeStorageConfig(tx, withKeptCredentials(config, readStorageConfig(tx))));
  }

  clearStorage(): void {
    const storage = this.current();
    writing(this.db, (tx) => {
      writeStorageConfig(tx, null);
      clearQueue(tx);
    });
    if (storage) this.activeKeys.delete(storage.id);
  }

  // ---- E28 ----

  async test(signal?: AbortSignal): Promise<SyncTestReply> {
    const storage = this.current();
    if (!storage) return { ok: false, error: NOT_CONFIGURED().message };
    const backend = this.backend(storage.config, signal);
    // Written beside the maps, under a name of its own, and removed again: the test leaves nothing behind.
    const name = `probe-${randomBytes(8).toString('hex')}`;
    const data = randomBytes(32);
    try {
      await backend.put(name, data);
      let back: Awaited<ReturnType<SyncBackend['get']>>;
      try {
        back = await backend.get(name, PROBE_BYTES);
      } finally {
        await backend.delete(name);
      }
      if (!back || !back.data.equals(data)) return { ok: false, error: 'the storage did not give back what was written to it' };
      // Reachable and writable is not enough when the maps there can no longer be opened.
      const header = await backend.get(HEADER_NAME, HEADER_MAX_BYTES);
      if (header) parseHeader(header.data);
      else if (await this.holdsMaps(backend)) return { ok: false, error: HEADER_MISSING().message };
      return { ok: true };
    } catch (error) {
      return { ok: false, error: syncFailure(error).appError.message };
    }
  }

  // ---- E29 ----

  activate(passphrase: string, signal?: AbortSignal): Promise<{ ok: true; keyReady: true }> {
    return this.exclusive(async () => {
      const storage = this.requireStorage();
      await this.keysFor(storage.id, this.backend(storage.config, signal), passphrase).catch((error) => {
        throw syncFailure(error).appError;
      });
      return { ok: true, keyReady: true };
    });
  }

  // ---- E30 ----

  syncMap(mapId: string, passphrase: string, signal?: AbortSignal): Promise<SyncReport> {
    return this.exclusive(() => this.syncOne(mapId, passphrase, signal));
  }

  // ---- E31 ----

  drain(passphrase: string, signal?: AbortSignal): Promise<SyncDrainReply> {
    return this.exclusive(async () => {
      this.requireStorage();
      const queued = reading(this.db, (tx) => queuedSyncs(tx));
      const results: SyncDrainReply['results'] = [];
      for (const item of queued) {
        try {
          await this.syncOne(item.mapId, passphrase, signal);
          results.push({ mapId: item.mapId, ok: true });
        } catch (error) {
          results.push({ mapId: item.mapId, ok: false, error: (error as Error).message });
        }
      }
      return { results };
    });
  }

  private requireStorage(): { config: SyncStorageConfig; id: string } {
    const storage = this.current();
    if (!storage) throw NOT_CONFIGURED();
    return storage;
  }

  /** The keys of a storage for a passphrase: made (with the storage's header) on first use, checked after. */
  private async keysFor(id: string, backend: SyncBackend, passphrase: string): Promise<SyncKeys> {
    const print = fingerprint(passphrase, this.fingerprintKey);
    let stored = await backend.get(HEADER_NAME, HEADER_MAX_BYTES);
    let made: { salt: string; keys: SyncKeys } | null = null;
    if (!stored) {
      // A new header would mean a new key: every map already there would become unreadable to every device.
      if (await this.holdsMaps(backend)) throw HEADER_MISSING();
      const kdf = newKdfParams();
      const keys = await deriveKeys(passphrase, kdf);
      made = { salt: kdf.salt, keys };
      const header: Header = { format: SYNC_FORMAT, kdf, check: keyCheckRecord(keys) };
      try {
        await backend.put(HEADER_NAME, Buffer.from(JSON.stringify(header, null, 2)), { ifAbsent: true });
        // Some WebDAV servers check "only if absent" apart from the write, so another device's header written at
        // the same moment can still land just after ours. Reading only once that write has had time to finish
        // lets both devices see the same, final header before anything is encrypted.
        await new Promise((resolve) => setTimeout(resolve, HEADER_SETTLE_MS));
      } catch (error) {
        if (!(error instanceof PreconditionFailed)) throw error;
      }
      // Two devices may have started the storage at once: the header that is there is the one everyone uses.
      stored = await backend.get(HEADER_NAME, HEADER_MAX_BYTES);
      if (!stored) throw new StorageUnreachable('the storage did not keep the sync header');
    }
    const header = parseHeader(stored.data);
    const active = this.activeKeys.get(id);
    if (active && active.salt === header.kdf.salt && active.passphrase === print && keyMatches(active.keys, header.check)) return active.keys;
    const keys = made?.salt === header.kdf.salt ? made.keys : await deriveKeys(passphrase, header.kdf);
    if (!keyMatches(keys, header.check)) throw WRONG_PASSPHRASE();
    this.activeKeys.set(id, { salt: header.kdf.salt, passphrase: print, keys });
    return keys;
  }

  /** Whether the storage holds anything made with a key: an index or a map. */
  private async holdsMaps(backend: SyncBackend): Promise<boolean> {
    if ((await backend.head(INDEX_NAME)) !== null) return true;
    return (await backend.list('maps')).some((name) => name.endsWith('.bin'));
  }

  /** The storage's index; a missing or damaged one is rebuilt from the map files this key opens, and written back. */
  private async readIndex(backend: SyncBackend, keys: SyncKeys): Promise<StorageIndex & { etag: string | null }> {
    const blob = await backend.get(INDEX_NAME, INDEX_MAX_BYTES);
    if (blob) {
      try {
        return { ...decodeIndex(open(keys.blobs, blob.data, INDEX_NAME)), etag: blob.etag };
      } catch (error) {
        if (!(error instanceof BlobRejected || error instanceof SnapshotUnreadable)) throw error;
      }
    }
    const rebuilt = await this.indexFromMaps(backend, keys);
    if (!blob && Object.keys(rebuilt.maps).length === 0) return { ...rebuilt, etag: null };
    try {
      await backend.put(INDEX_NAME, this.sealIndex(keys, rebuilt), blob?.etag ? { ifMatch: blob.etag } : { ifAbsent: true });
    } catch (error) {
      // Another device wrote the index meanwhile: theirs stands, and is read next time.
      if (!(error instanceof PreconditionFailed)) throw error;
    }
    return { ...rebuilt, etag: (await backend.head(INDEX_NAME))?.etag ?? null };
  }

  private async indexFromMaps(backend: SyncBackend, keys: SyncKeys): Promise<StorageIndex> {
    const maps: StorageIndex['maps'] = {};
    for (const name of await backend.list('maps')) {
      const mapId = /^(.+)\.bin$/.exec(name)?.[1];
      if (!mapId) continue;
      const blobName = `maps/${mapId}.bin`;
      const blob = await backend.get(blobName, MAP_MAX_BYTES);
      if (!blob) continue;
      try {
        const { map } = decodeSnapshot(open(keys.blobs, blob.data, blobName), mapId);
        maps[mapId] = { title: map.title, updatedAt: map.updatedAt };
      } catch (error) {
        // A map this key cannot open stays out of the list; its own sync reports why.
        if (!(error instanceof BlobRejected || error instanceof SnapshotUnreadable)) throw error;
      }
    }
    return { maps };
  }

  private sealIndex(keys: SyncKeys, index: StorageIndex): Buffer {
    return seal(keys.blobs, Buffer.from(JSON.stringify({ maps: index.maps })), INDEX_NAME);
  }

  /** Records a map's title in the storage's encrypted index; a lost race is merged again. */
  private async updateIndex(backend: SyncBackend, keys: SyncKeys, map: MapSnapshot['map']): Promise<void> {
    for (let round = 0; round < MERGE_ROUNDS; round++) {
      const index = await this.readIndex(backend, keys);
      const entry = index.maps[map.id];
      if (entry && entry.title === map.title) return;
      index.maps[map.id] = { title: map.title, updatedAt: map.updatedAt };
      try {
        await backend.put(INDEX_NAME, this.sealIndex(keys, index), index.etag ? { ifMatch: index.etag } : { ifAbsent: true });
        return;
      } catch (error) {
        if (!(error instanceof PreconditionFailed)) throw error;
      }
    }
  }

  private async syncOne(mapId: string, passphrase: string, signal?: AbortSignal): Promise<SyncReport> {
    const storage = this.requireStorage();
    const backend = this.backend(storage.config, signal);
    try {
      const keys = await this.keysFor(storage.id, backend, passphrase);
      const report = await this.exchange(mapId, storage.id, backend, keys);
      const note = plainHttpNote(storage.config);
      if (note) report.notes.unshift(note);
      this.lockedSince.delete(mapId);
      return report;
    } catch (error) {
      let { appError, queue } = syncFailure(error);
      if (error instanceof StorageLocked) {
        const since = this.lockedSince.get(mapId) ?? Date.now();
        this.lockedSince.set(mapId, since);
        appError = new AppError(appError.status, appError.code, lockedText(since));
      }
      // Codes only: messages may name the storage's address.
      log(`map sync failed: ${appError.code}${queue ? ' (queued)' : ''}`);
      // Only a map this device has can wait in the queue; the passphrase never goes there.
      if (queue) {
        writing(this.db, (tx) => {
          if (mapExists(tx, mapId)) queueMap(tx, mapId, storage.id, appError.message);
        });
      }
      throw appError;
    }
  }

  /**
   * The checksum of each medium of the map that has a file here but no checksum yet, stored before the map is
   * read: a medium travels under its checksum.
   */
  private async checksumMedia(mapId: string): Promise<void> {
    const media = reading(this.db, (tx) => readLocalSnapshot(tx, mapId)?.media ?? []);
    const found = new Map<string, string>();
    for (const m of media) {
      if (SHA256_HEX.test(m.checksum) || !m.storageKey) continue;
      const file = mediaFile(this.mediaDir, m.storageKey);
      if (file && fs.existsSync(file)) found.set(m.id, await fileChecksum(file));
    }
    if (found.size) writing(this.db, (tx) => storeChecksums(tx, found));
  }

  /** The files here of the map's media, by medium id; a medium whose file has not arrived has none. */
  private filesHere(media: readonly LocalMedia[]): Map<string, string> {
    const out = new Map<string, string>();
    for (const m of media) {
      const file = m.storageKey ? mediaFile(this.mediaDir, m.storageKey) : null;
      if (file && fs.existsSync(file)) out.set(m.id, file);
    }
    return out;
  }

  /**
   * The storage's copy of a map. A copy that fails its check may only have been read while another device was
   * writing it (some servers write into the live file): it is read again once no writer holds it, and only
   * then called altered.
   */
  private async readMap(backend: SyncBackend, keys: SyncKeys, blobName: string, mapId: string): Promise<{ snapshot: MapSnapshot; etag: string | null } | null> {
    const blob = await backend.get(blobName, MAP_MAX_BYTES);
    if (!blob) return null;
    try {
      return { snapshot: decodeSnapshot(open(keys.blobs, blob.data, blobName), mapId), etag: blob.etag };
    } catch (error) {
      if (!(error instanceof BlobRejected)) throw error;
    }
    const settled = await backend.getSettled(blobName, MAP_MAX_BYTES);
    if (!settled) return null;
    return { snapshot: decodeSnapshot(open(keys.blobs, settled.data, blobName), mapId), etag: settled.etag };
  }

  private async exchange(mapId: string, storage: string, backend: SyncBackend, keys: SyncKeys): Promise<SyncReport> {
    const blobName = `maps/${mapId}.bin`;
    for (let round = 0; round < MERGE_ROUNDS; round++) {
      const remote = await this.readMap(backend, keys, blobName, mapId);
      await this.checksumMedia(mapId);
      const localRead = reading(this.db, (tx) => {
        const local = readLocalSnapshot(tx, mapId);
        if (!local) return null;
        const base = readBase(tx, mapId, storage);
        const sent = readSent(tx, mapId, storage);
        // The base's records and those sent since too: those deleted here since carry when they were deleted.
        const ids = new Set([...recordIdsOf(local.snapshot), ...(base ? recordIdsOf(base) : []), ...sent.flatMap((s) => Object.keys(s.stamps))]);
        return { ...local, base, times: readFieldTimes(tx, [...ids]), sent };
      });
      if (!localRead && !remote) throw new AppError(404, 'NOT_FOUND', 'map not found on this device nor on the storage');

      const now = Date.now();
      const base = localRead?.base ?? null;
      const descends = base !== null && remote !== null && trustedBase(base, remote.snapshot) !== null;
      // A copy this device sent without hearing back, which the storage's copy descends from, was taken: its
      // writers since had seen the edits it carried, and what it carried that is gone here was deleted here.
      const landed = (localRead?.sent ?? []).filter((s) => remote !== null && descendsFrom(remote.snapshot, s.lineageId));
      const seen = latestStamps(landed.map((s) => s.stamps));
      const mine = localRead ? stampLocal(localRead.snapshot, base, localRead.times, now, seen) : null;
      const theirs = remote ? stampRemote(remote.snapshot, base, descends, now) : null;
      const { snapshot: content, conflicts } =
        mine && theirs ? mergeStamped(mine, theirs, base, { remoteDescends: descends, now, seen }) : { snapshot: (mine ?? theirs)!, conflicts: [] };
      // The storage's copy stands when the merge left it as it is and it is already in the current form.
      const stored = compacted(content);
      const current =
        remote !== null && remote.snapshot.format === SNAPSHOT_FORMAT && remote.snapshot.stamps !== undefined && sameContent(stored, remote.snapshot);
      const merged = current ? remote.snapshot : stamped(stored, nextLineage(remote?.snapshot ?? null, base));

      // A device sends the files it has; one that lacks a file fetches it, and a file not on the storage yet
      // leaves its medium waiting for it: never a reason to drop the medium.
      const files = this.filesHere(localRead?.media ?? []);
      const mediaPushed: string[] = [];
      for (const m of merged.media) {
        const file = files.get(m.id);
        if (file && (await pushMedium(backend, keys, m.checksum, file))) mediaPushed.push(m.id);
      }
      const pulled = new Map<string, string>();
      const notes: string[] = [];
      try {
        for (const m of merged.media) {
          if (files.has(m.id)) continue;
          const key = await pullMedium(backend, keys, this.mediaDir, m.checksum, String(m.originalFilename ?? ''), m.sizeBytes);
          if (key) pulled.set(m.id, key);
          else notes.push(`a medium of this map is not on the storage yet: ${String(m.title ?? m.originalFilename ?? m.id)}; a later sync fetches it`);
        }

        if (!current) {
          const sealed = seal(keys.blobs, encodeSnapshot(merged), blobName);
          // Remembered before sending: the storage may take the write and the answer never come.
          const own = mine ? ownChangesKept(mine, content, base) : {};
          if (Object.keys(own).length) writing(this.db, (tx) => recordSent(tx, mapId, storage, merged.lineage!.id, own));
          try {
            await backend.put(blobName, sealed, remote?.etag ? { ifMatch: remote.etag } : { ifAbsent: true });
          } catch (error) {
            if (error instanceof PreconditionFailed) {
              await this.dropFiles(pulled);
              continue;
            }
            throw error;
          }
        }

        // What the storage now holds is this device's base. Edits made here while the sync ran stay: the
        // merged map is laid under them, field by field, as a merge with the state the sync read as base.
        const applied = writing(this.db, (tx) => {
          const present = readLocalSnapshot(tx, mapId);
          if (localRead && !present) return null;
          let target = merged;
          // Always laid under, never only when a change is seen: an edit can leave a map's version marks as
          // they were (one made in the same millisecond as another, a medium renamed), and an edit missed here
          // would be undone by the apply. With no edit meanwhile the merge gives the merged map itself.
          if (present && mine) {
            const at = Date.now();
            const ids = new Set([...recordIdsOf(present.snapshot), ...recordIdsOf(mine)]);
            const during = stampLocal(present.snapshot, mine, readFieldTimes(tx, [...ids]), at);
            target = mergeStamped(during, stampRemote(merged, mine, true, at), mine, { remoteDescends: true, now: at }).snapshot;
          }
          const kept = new Set(target.media.map((m) => m.id));
          return { ...applySnapshot(tx, storage, present, target, merged, pulled), unused: [...pulled].filter(([id]) => !kept.has(id)) };
        });
        if (!applied) {
          await this.dropFiles(pulled);
          throw new AppError(404, 'NOT_FOUND', 'the map was deleted on this device while it was being synced');
        }
        await removeMediaFiles(this.mediaDir, [...applied.mediaStorageKeys, ...applied.unused.map(([, key]) => key)]);
        try {
          await this.updateIndex(backend, keys, merged.map);
        } catch (error) {
          notes.push(`the storage's list of maps could not be updated (${syncFailure(error).appError.message}): the next sync of this map tries again`);
        }
        return {
          adopted: localRead === null,
          apply: applied.counts,
          conflicts,
          mediaPushed,
          mediaPulled: [...pulled.keys()],
          notes,
        };
      } catch (error) {
        await this.dropFiles(pulled);
        throw error;
      }
    }
    throw new PreconditionFailed('the map kept changing on the storage');
  }

  private async dropFiles(pulled: Map<string, string>): Promise<void> {
    for (const key of pulled.values()) {
      const file = mediaFile(this.mediaDir, key);
      if (file) await fs.promises.rm(file, { force: true });
    }
    pulled.clear();
  }
}

const recordIdsOf = (snapshot: MapSnapshot): string[] => [...recordsOf(snapshot)].map(([, row]) => row.id);

/** Whoever holds a lock on the storage is not this app's to release: the text says since when it has been found. */
function lockedText(since: number): string {
  const at = new Date(since).toISOString().replace('T', ' ').slice(0, 16);
  return `the map is locked on the storage by another client since ${at} UTC: this sync waits in the queue and is tried again later`;
}

/** Texts are trimmed except the password and the secret key, taken as typed. */
function trimmed(config: SyncStorageConfig): SyncStorageConfig {
  if (config.type === 'webdav') {
    return { ...config, url: config.url.trim(), username: config.username.trim(), prefix: config.prefix.trim() };
  }
  return {
    ...config,
    endpoint: config.endpoint.trim(),
    region: config.region.trim() || 'us-east-1',
    bucket: config.bucket.trim(),
    accessKeyId: config.accessKeyId.trim(),
    prefix: config.prefix.trim(),
  };
}
