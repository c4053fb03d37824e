// The sync page meeting a storage whose header file is gone: the user is told in the interface's language
// what happened and what to do, nothing is re-keyed, and once the file is back the map syncs again.
// A real WebDAV server (Debian's apache2 with mod_dav_fs) holds the storage.
import { readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { engineJson } from './harness';
import { describeOnTargets, tid } from './targets';

const PEERS = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../engine/test-support/sync-peers.mjs');
const PASSPHRASE = 'la mia passphrase';

interface WebdavPeer {
  url: string;
  files: string;
  username: string;
  password: string;
  stop(): Promise<void>;
}

describeOnTargets('sync page with a storage header gone', (t) => {
  let peer: WebdavPeer;
  beforeAll(async () => {
    const { startWebdav } = (await import(pathToFileURL(PEERS).href)) as { startWebdav: () => Promise<WebdavPeer> };
    [peer] = await Promise.all([startWebdav(), t.start()]);
  });
  afterAll(async () => {
    await t.stop();
    await peer?.stop();
  });

  it('tells the user the header file is missing, on a sync and on activating the key, and syncs again once it is back', async () => {
    const api = <T>(method: string, path: string, body?: unknown) => engineJson<T>(t.engineUrl, method, path, body);
    const prefix = `page-header-${t.name}`;
    await api('PUT', '/sync/storage', { type: 'webdav', url: peer.url, username: peer.username, password: peer.password, prefix });
    const { map } = await api<{ map: { id: string } }>('POST', '/maps', { title: 'Mappa senza intestazione' });
    await api('POST', `/sync/maps/${map.id}`, { passphrase: PASSPHRASE });
    const headerFile = join(peer.files, prefix, 'tessarind-sync.json');
    const header = readFileSync(headerFile);
    rmSync(headerFile);

    const page = await t.open({ locale: 'it-IT' });
    await page.click(tid('nav-sync'));
    await page.waitFor(tid(`sync-now-${map.id}`));
    await page.fill(tid('sync-passphrase-input'), PASSPHRASE);
    await page.click(tid(`sync-now-${map.id}`));
    const missing = /^Lo storage contiene mappe ma manca il suo file di intestazione \(tessarind-sync\.json\): rimettilo/;
    const report = tid(`sync-report-${map.id}`);
    await expect.poll(() => page.text(report)).toMatch(missing);
    // An error where the button was pressed: in the error colour, told to assistive technology, and in view
    // without scrolling.
    const look = () =>
      page.evaluate((selector: string) => {
        const line = document.querySelector(selector)!;
        const box = line.getBoundingClientRect();
        const probe = document.createElement('span');
        probe.style.color = 'var(--error)';
        document.body.append(probe);
        const error = getComputedStyle(probe).color;
        probe.remove();
        return { role: line.getAttribute('role'), errorColour: getComputedStyle(line).color === error, top: box.top, bottom: box.bottom, height: window.innerHeight };
      }, report);
    const failed = await look();
    expect(failed).toMatchObject({ role: 'alert', errorColour: true });
    expect(failed.top).toBeGreaterThanOrEqual(0);
    expect(failed.bottom).toBeLessThanOrEqual(failed.height);
    await page.click(tid('sync-passphrase-btn'));
    await expect.poll(() => page.text(tid('sync-key-result'))).toMatch(missing);
    expect(existsSync(headerFile)).toBe(false);

    // A second failure keeps the error; the next sync that succeeds replaces it with its report.
    await page.click(tid(`sync-now-${map.id}`));
    await expect.poll(() => page.isDisabled(tid(`sync-now-${map.id}`))).toBe(false);
    expect(await page.text(report)).toMatch(missing);
    writeFileSync(headerFile, header);
    await page.click(tid(`sync-now-${map.id}`));
    await expect.poll(() => page.text(report)).toBe('+0 nodi / −0');
    expect(await look()).toMatchObject({ role: null, errorColour: false });
  });
});
