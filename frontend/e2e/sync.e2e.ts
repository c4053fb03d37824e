// The sync page against the real engine and a real WebDAV server (Debian's apache2 with mod_dav_fs), in
// Chromium and in the shell's window, as a new user would set it up: storage, passphrase, syncing maps, the
// offline queue. The storage going away is the WebDAV server stopped and started again; only a failed read
// between the page and the engine needs the browser's request interception.
import { mkdirSync, chmodSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { engineJson } from './harness';
import { describeOnTargets, itExcept, tid, type AppPage, type Target } from './targets';

const PEERS = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../engine/test-support/sync-peers.mjs');

interface WebdavPeer {
  url: string;
  port: number;
  dir: string;
  files: string;
  username: string;
  password: string;
  halt(): Promise<void>;
  stop(): Promise<void>;
}
type StartWebdav = (options?: { dir?: string; port?: number; username?: string; password?: string }) => Promise<WebdavPeer>;

const READY = 'connessione OK — storage pronto';

// The target of the block being run, and its storage peer.
let t: Target;
let startWebdav: StartWebdav;
let peer: WebdavPeer;

const api = <T>(method: string, path: string, body?: unknown) => engineJson<T>(t.engineUrl, method, path, body);

async function makeMap(title: string): Promise<string> {
  const { map } = await api<{ map: { id: string } }>('POST', '/maps', { title });
  return map.id;
}

async function showSync(app: AppPage): Promise<void> {
  await app.click(tid('nav-sync'));
  await app.waitFor(tid('sync-panel'));
}

async function fillWebdav(app: AppPage, password: string) {
  await app.fill(tid('sync-url-input'), ` ${peer.url} `);
  await app.fill(tid('sync-user-input'), peer.username);
  await app.fill(tid('sync-secret-input'), password);
  await app.fill(tid('sync-prefix-input'), 'page-suite');
}

describeOnTargets('sync page', (target) => {
  beforeAll(async () => {
    t = target;
    ({ startWebdav } = (await import(pathToFileURL(PEERS).href)) as { startWebdav: StartWebdav });
    [, peer] = await Promise.all([target.start(), startWebdav()]);
  });
  afterAll(async () => {
    await target.stop();
    await peer?.stop();
  });

  itExcept(target, 'window', 'the read fails between the page and the engine, whose address the shell fixes')(
    'says when the sync state cannot be read, and reads it again on Retry',
    async () => {
      const mapId = await makeMap('Mappa letta al secondo tentativo');
      const app = await t.open({ locale: 'it-IT', navigate: false });
      const { context, load } = app.chromium!;
      let failFirst = true;
      await context.route('**/api/sync', (route) => {
        if (route.request().method() === 'GET' && failFirst) {
          failFirst = false;
          return route.abort('connectionrefused');
        }
        return route.continue();
      });
      await load();
      await app.click(tid('nav-sync'));
      await app.waitFor(tid('sync-load-error'));
      expect(await app.text(tid('sync-load-error'))).toContain('Stato sync non leggibile (backend non raggiungibile).');
      await app.click(`${tid('sync-load-error')} button`);
      await app.waitFor(tid('sync-load-error'), 'detached');
      await app.waitFor(tid(`sync-now-${mapId}`));
      expect(await app.count(tid('sync-load-error'))).toBe(0);
    },
  );

  it('sets up the storage: save and test, replace, S3 default region, remove', async () => {
    const mapId = await makeMap('Mappa da sincronizzare');
    const app = await t.open({ locale: 'it-IT' });
    await showSync(app);
    await app.waitFor(tid('sync-storage-form'));

    // No storage yet: the maps card asks for one and no map can be synced.
    await app.waitFor(tid(`sync-now-${mapId}`));
    expect(await app.text(tid('sync-maps'))).toContain('Configura lo storage per sincronizzare le mappe.');
    expect(await app.isDisabled(tid(`sync-now-${mapId}`))).toBe(true);
    expect(await app.text(tid('sync-maps'))).not.toContain('Nessuna mappa');

    await fillWebdav(app, 'not the password');
    await app.click(tid('sync-save-btn'));
    await app.waitFor(tid('sync-test-result'));
    expect(await app.text(tid('sync-test-result'))).toMatch(/^salvato, MA il test è fallito: .*HTTP 401/);
    expect(await app.text(tid('sync-storage-id'))).toMatch(/^webdav-[0-9a-f]{16}$/);
    expect(await app.text(tid('sync-storage'))).not.toContain('not the password');

    // Replace: the form comes back filled, the password empty; with the right one the storage is ready.
    await app.click(tid('sync-edit-btn'));
    expect(await app.value(tid('sync-url-input'))).toBe(peer.url);
    expect(await app.value(tid('sync-user-input'))).toBe(peer.username);
    expect(await app.value(tid('sync-secret-input'))).toBe('');
    await app.fill(tid('sync-secret-input'), peer.password);
    await app.click(tid('sync-save-btn'));
    await expect.poll(() => app.text(tid('sync-test-result'))).toBe(READY);

    // An S3 storage with a blank region is saved with the default one.
    const storageWrites = await app.recordWrites('/api/sync/storage');
    await app.select(tid('sync-type-select'), 's3');
    await app.fill(tid('sync-url-input'), 'http://127.0.0.1:9');
    await app.fill(tid('sync-bucket-input'), 'bucket');
    await app.fill(tid('sync-user-input'), 'AKIDEXAMPLE');
    await app.fill(tid('sync-secret-input'), 'secret');
    await app.fill(tid('sync-region-input'), '  ');
    await app.click(tid('sync-save-btn'));
    await expect.poll(async () => (await app.text(tid('sync-test-result'))) ?? '').toMatch(/^salvato, MA/);
    const puts = (await storageWrites()).filter((w) => w.method === 'PUT');
    expect(JSON.parse(puts[0].body)).toMatchObject({ type: 's3', region: 'us-east-1', bucket: 'bucket' });

    // Back to the working WebDAV storage.
    await app.select(tid('sync-type-select'), 'webdav');
    await fillWebdav(app, peer.password);
    await app.click(tid('sync-save-btn'));
    await expect.poll(() => app.text(tid('sync-test-result'))).toBe(READY);
    // The form's other button, Cancel, ends the replacing.
    const cancel = `${tid('sync-storage-form')} button[type="button"]`;
    expect(await app.text(cancel)).toBe('Annulla');
    await app.click(cancel);
    await app.waitFor(tid('sync-storage-form'), 'detached');
    await app.click(tid('sync-test-btn'));
    await expect.poll(() => app.text(tid('sync-test-result'))).toBe('connessione OK — storage raggiungibile e scrivibile');

    // Remove: "no" in the native dialog sends nothing; "yes" removes the configuration.
    const deletes = await app.recordWrites('/api/');
    const removals = async () => (await deletes()).filter((w) => w.method === 'DELETE');
    await app.answerDialog(false, () => app.click(tid('sync-remove-btn')));
    expect(await app.count(tid('sync-storage-form'))).toBe(0);
    expect((await api<{ storage: unknown }>('GET', '/sync')).storage).not.toBeNull();
    const question = await app.answerDialog(true, () => app.click(tid('sync-remove-btn')));
    expect(question).toContain('Rimuovere la configurazione storage?');
    await app.waitFor(tid('sync-storage-form'));
    // One removal in all: the one answered "yes" (a removal sent after the "no" would make two).
    expect(await removals()).toHaveLength(1);
    expect((await api<{ storage: unknown }>('GET', '/sync')).storage).toBeNull();
  });

  it('activates the key, syncs maps and retries the queue once the storage is back', async () => {
    await api('PUT', '/sync/storage', { type: 'webdav', url: peer.url, username: peer.username, password: peer.password, prefix: 'page-queue' });
    const ids = [await makeMap('Coda uno'), await makeMap('Coda due'), await makeMap('Coda tre')];
    const app = await t.open({ locale: 'it-IT' });
    await showSync(app);
    await app.waitFor(tid(`sync-now-${ids[2]}`));

    // Nothing works without a passphrase.
    for (const id of ['sync-passphrase-btn', `sync-now-${ids[0]}`]) expect(await app.isDisabled(tid(id))).toBe(true);
    await app.fill(tid('sync-passphrase-input'), 'la mia passphrase');
    await app.click(tid('sync-passphrase-btn'));
    await expect.poll(() => app.text(tid('sync-key-badge'))).toBe('chiave attiva su questo dispositivo');

    await app.click(tid(`sync-now-${ids[0]}`));
    await app.waitFor(tid(`sync-report-${ids[0]}`));
    expect(await app.text(tid(`sync-report-${ids[0]}`))).toBe('+0 nodi / −0');
    expect(await app.text(tid(`sync-map-row-${ids[0]}`))).toMatch(/ultimo sync: \d/);

    // A different passphrase for the same storage is refused with the catalogue's text.
    await app.fill(tid('sync-passphrase-input'), 'un altra passphrase');
    await app.click(tid('sync-passphrase-btn'));
    await expect.poll(async () => (await app.text(tid('sync-key-result'))) ?? '').toMatch(/^passphrase sbagliata/);
    await app.fill(tid('sync-passphrase-input'), 'la mia passphrase');

    // The passphrase lives in memory only: it survives a page switch, not a reload, and is never stored.
    await app.click(tid('nav-maps'));
    await showSync(app);
    expect(await app.value(tid('sync-passphrase-input'))).toBe('la mia passphrase');
    const stored = await app.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    expect(stored).not.toContain('la mia passphrase');

    // The storage goes away: each sync fails and waits in the queue.
    await peer.halt();
    for (const id of ids) {
      await app.click(tid(`sync-now-${id}`));
      await app.waitFor(tid(`sync-map-pending-${id}`));
    }
    await expect.poll(() => app.text(tid('sync-pending-badge'))).toBe('3 in coda (offline)');
    expect(await app.attribute(tid(`sync-map-pending-${ids[1]}`), 'title')).toMatch(/unreachable/);

    // Back again, but the third map's place on the storage is taken by a folder: that one still fails.
    peer = await startWebdav({ dir: peer.dir, port: peer.port, username: peer.username, password: peer.password });
    const blocked = join(peer.files, 'page-queue', 'maps', `${ids[2]}.bin`);
    mkdirSync(blocked, { recursive: true });
    if (process.getuid?.() === 0) execFileSync('chown', ['-R', 'www-data:www-data', join(peer.files, 'page-queue')]);
    chmodSync(blocked, 0o755);
    await app.click(tid('sync-drain-btn'));
    await app.waitFor(tid('sync-drain-result'));
    expect(await app.text(tid('sync-drain-result'))).toMatch(/^riprovate 3 sync: 2 riuscite, 1 ancora in coda \(.+\)$/);
    await expect.poll(() => app.text(tid('sync-pending-badge'))).toBe('1 in coda (offline)');

    await app.reload();
    await showSync(app);
    await app.waitFor(tid('sync-passphrase-input'));
    expect(await app.value(tid('sync-passphrase-input'))).toBe('');
    expect(await app.isDisabled(tid('sync-drain-btn'))).toBe(true);
  });
});
