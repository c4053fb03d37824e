// The sync page in Chromium against the real engine and a real WebDAV server (Debian's apache2 with
// mod_dav_fs), as a new user would set it up: storage, passphrase, syncing maps, the offline queue.
import { mkdirSync, chmodSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { engineJson, startHarness, type Harness } from './harness';

const tid = (id: string) => `[data-testid="${id}"]`;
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

let h: Harness;
let startWebdav: StartWebdav;
let peer: WebdavPeer;

beforeAll(async () => {
  ({ startWebdav } = (await import(pathToFileURL(PEERS).href)) as { startWebdav: StartWebdav });
  [h, peer] = await Promise.all([startHarness(), startWebdav()]);
});
afterAll(async () => {
  await h?.close();
  await peer?.stop();
});

const api = <T>(method: string, path: string, body?: unknown) => engineJson<T>(h.engine!, method, path, body);
const textOf = (page: Page, id: string) => page.locator(tid(id)).innerText();

async function makeMap(title: string): Promise<string> {
  const { map } = await api<{ map: { id: string } }>('POST', '/maps', { title });
  return map.id;
}

async function openSync(): Promise<Page> {
  const { page } = await h.openPage({ locale: 'it-IT' });
  await page.click(tid('nav-sync'));
  await page.waitForSelector(tid('sync-panel'));
  return page;
}

async function fillWebdav(page: Page, password: string) {
  await page.fill(tid('sync-url-input'), ` ${peer.url} `);
  await page.fill(tid('sync-user-input'), peer.username);
  await page.fill(tid('sync-secret-input'), password);
  await page.fill(tid('sync-prefix-input'), 'page-suite');
}

describe('sync page', () => {
  it('sets up the storage: load error and retry, save and test, replace, S3 default region, remove', async () => {
    const mapId = await makeMap('Mappa da sincronizzare');
    const { page, context, load } = await h.openPage({ locale: 'it-IT', navigate: false });
    let failFirst = true;
    await context.route('**/api/sync', (route) => {
      if (route.request().method() === 'GET' && failFirst) {
        failFirst = false;
        return route.abort('connectionrefused');
      }
      return route.continue();
    });
    await load();
    await page.click(tid('nav-sync'));
    await page.waitForSelector(tid('sync-load-error'));
    expect(await textOf(page, 'sync-load-error')).toContain('Stato sync non leggibile (backend non raggiungibile).');
    await page.click(`${tid('sync-load-error')} button`);
    await page.waitForSelector(tid('sync-load-error'), { state: 'detached' });

    // No storage yet: the maps card asks for one and no map can be synced.
    expect(await page.locator(tid('sync-maps')).innerText()).toContain('Configura lo storage per sincronizzare le mappe.');
    expect(await page.isDisabled(tid(`sync-now-${mapId}`))).toBe(true);
    expect(await page.locator(tid('sync-maps')).innerText()).not.toContain('Nessuna mappa');

    await fillWebdav(page, 'not the password');
    await page.click(tid('sync-save-btn'));
    await page.waitForSelector(tid('sync-test-result'));
    expect(await textOf(page, 'sync-test-result')).toMatch(/^salvato, MA il test è fallito: .*HTTP 401/);
    expect(await textOf(page, 'sync-storage-id')).toMatch(/^webdav-[0-9a-f]{16}$/);
    expect(await page.locator(tid('sync-storage')).innerText()).not.toContain('not the password');

    // Replace: the form comes back filled, the password empty; with the right one the storage is ready.
    await page.click(tid('sync-edit-btn'));
    expect(await page.inputValue(tid('sync-url-input'))).toBe(peer.url);
    expect(await page.inputValue(tid('sync-user-input'))).toBe(peer.username);
    expect(await page.inputValue(tid('sync-secret-input'))).toBe('');
    await page.fill(tid('sync-secret-input'), peer.password);
    await page.click(tid('sync-save-btn'));
    await page.waitForFunction((id) => document.querySelector(`[data-testid="${id}"]`)?.textContent === 'connessione OK — storage pronto', 'sync-test-result');

    // An S3 storage with a blank region is saved with the default one.
    const puts: string[] = [];
    page.on('request', (r) => {
      if (r.method() === 'PUT' && r.url().endsWith('/api/sync/storage')) puts.push(r.postData() ?? '');
    });
    await page.selectOption(tid('sync-type-select'), 's3');
    await page.fill(tid('sync-url-input'), 'http://127.0.0.1:9');
    await page.fill(tid('sync-bucket-input'), 'bucket');
    await page.fill(tid('sync-user-input'), 'AKIDEXAMPLE');
    await page.fill(tid('sync-secret-input'), 'secret');
    await page.fill(tid('sync-region-input'), '  ');
    await page.click(tid('sync-save-btn'));
    await page.waitForFunction(() => document.querySelector('[data-testid="sync-test-result"]')?.textContent?.startsWith('salvato, MA'));
    expect(JSON.parse(puts[0])).toMatchObject({ type: 's3', region: 'us-east-1', bucket: 'bucket' });

    // Back to the working WebDAV storage.
    await page.selectOption(tid('sync-type-select'), 'webdav');
    await fillWebdav(page, peer.password);
    await page.click(tid('sync-save-btn'));
    await page.waitForFunction(() => document.querySelector('[data-testid="sync-test-result"]')?.textContent === 'connessione OK — storage pronto');
    await page.click('button:has-text("Annulla")');
    await page.click(tid('sync-test-btn'));
    await page.waitForFunction(
      () => document.querySelector('[data-testid="sync-test-result"]')?.textContent === 'connessione OK — storage raggiungibile e scrivibile',
    );

    // Remove: "no" in the native dialog sends nothing; "yes" removes the configuration.
    const deletes: string[] = [];
    page.on('request', (r) => {
      if (r.method() === 'DELETE') deletes.push(r.url());
    });
    page.once('dialog', (d) => void d.dismiss());
    await page.click(tid('sync-remove-btn'));
    await page.waitForTimeout(200);
    expect(deletes).toEqual([]);
    expect((await api<{ storage: unknown }>('GET', '/sync')).storage).not.toBeNull();
    page.once('dialog', (d) => {
      expect(d.message()).toContain('Rimuovere la configurazione storage?');
      void d.accept();
    });
    await page.click(tid('sync-remove-btn'));
    await page.waitForSelector(tid('sync-storage-form'));
    expect(deletes).toHaveLength(1);
    expect((await api<{ storage: unknown }>('GET', '/sync')).storage).toBeNull();
  });

  it('activates the key, syncs maps and retries the queue once the storage is back', async () => {
    await api('PUT', '/sync/storage', { type: 'webdav', url: peer.url, username: peer.username, password: peer.password, prefix: 'page-queue' });
    const ids = [await makeMap('Coda uno'), await makeMap('Coda due'), await makeMap('Coda tre')];
    const page = await openSync();

    // Nothing works without a passphrase.
    for (const id of ['sync-passphrase-btn', `sync-now-${ids[0]}`]) expect(await page.isDisabled(tid(id))).toBe(true);
    await page.fill(tid('sync-passphrase-input'), 'la mia passphrase');
    await page.click(tid('sync-passphrase-btn'));
    await page.waitForFunction(() => document.querySelector('[data-testid="sync-key-badge"]')?.textContent === 'chiave attiva su questo dispositivo');

    await page.click(tid(`sync-now-${ids[0]}`));
    await page.waitForSelector(tid(`sync-report-${ids[0]}`));
    expect(await textOf(page, `sync-report-${ids[0]}`)).toBe('+0 nodi / −0');
    expect(await page.locator(tid(`sync-map-row-${ids[0]}`)).innerText()).toMatch(/ultimo sync: \d/);

    // A different passphrase for the same storage is refused with the catalogue's text.
    await page.fill(tid('sync-passphrase-input'), 'un altra passphrase');
    await page.click(tid('sync-passphrase-btn'));
    await page.waitForFunction(() => document.querySelector('[data-testid="sync-key-result"]')?.textContent?.startsWith('passphrase sbagliata'));
    await page.fill(tid('sync-passphrase-input'), 'la mia passphrase');

    // The passphrase lives in memory only: it survives a page switch, not a reload, and is never stored.
    await page.click(tid('nav-maps'));
    await page.click(tid('nav-sync'));
    expect(await page.inputValue(tid('sync-passphrase-input'))).toBe('la mia passphrase');
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    expect(stored).not.toContain('la mia passphrase');

    // The storage goes away: each sync fails and waits in the queue.
    await peer.halt();
    for (const id of ids) {
      await page.click(tid(`sync-now-${id}`));
      await page.waitForSelector(tid(`sync-map-pending-${id}`));
    }
    expect(await textOf(page, 'sync-pending-badge')).toBe('3 in coda (offline)');
    expect(await page.getAttribute(tid(`sync-map-pending-${ids[1]}`), 'title')).toMatch(/unreachable/);

    // Back again, but the third map's place on the storage is taken by a folder: that one still fails.
    peer = await startWebdav({ dir: peer.dir, port: peer.port, username: peer.username, password: peer.password });
    const blocked = join(peer.files, 'page-queue', 'maps', `${ids[2]}.bin`);
    mkdirSync(blocked, { recursive: true });
    if (process.getuid?.() === 0) execFileSync('chown', ['-R', 'www-data:www-data', join(peer.files, 'page-queue')]);
    chmodSync(blocked, 0o755);
    await page.click(tid('sync-drain-btn'));
    await page.waitForSelector(tid('sync-drain-result'));
    expect(await textOf(page, 'sync-drain-result')).toMatch(/^riprovate 3 sync: 2 riuscite, 1 ancora in coda \(.+\)$/);
    expect(await textOf(page, 'sync-pending-badge')).toBe('1 in coda (offline)');

    await page.reload();
    await page.click(tid('nav-sync'));
    await page.waitForSelector(tid('sync-passphrase-input'));
    expect(await page.inputValue(tid('sync-passphrase-input'))).toBe('');
    expect(await page.isDisabled(tid('sync-drain-btn'))).toBe(true);
  });
});
