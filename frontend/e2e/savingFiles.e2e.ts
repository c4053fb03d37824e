// Saving what the document view exports, and what its sections show. In the shell's window every download
// opens the desktop's save dialog, answered here with real key presses (xdotool on the test's display): the
// file is where the dialog put it and the flash names it; a cancelled dialog saves nothing and says nothing.
// On both targets a heading typed in a section stands below the section's own heading.
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { flashesLeft, flashShown, keepFlashes } from './flashes';
import { engineJson } from './harness';
import { saveDialog, untilValue as until, xdotool } from './saveDialog';
import { describeOnTargets, itExcept, tid, type AppPage, type Target } from './targets';

async function makeMap(engineUrl: string, title: string, sections: Array<[string, string]>): Promise<string> {
  const { map } = await engineJson<{ map: { id: string; rootNodeId: string } }>(engineUrl, 'POST', '/maps', { title });
  for (const [i, [name, markdown]] of sections.entries()) {
    await engineJson(engineUrl, 'POST', '/nodes', {
      mapId: map.id,
      parentId: map.rootNodeId,
      title: name,
      type: 'node',
      positionX: 300,
      positionY: i * 200,
      contentJson: { markdown, notes: [] },
    });
  }
  return map.id;
}

async function openDocument(t: Target, mapId: string): Promise<AppPage> {
  const app = await t.open({ locale: 'en-US' });
  await app.click(tid('nav-maps'));
  await app.click(`${tid('map-card-' + mapId)} ${tid('open-map-btn')}`);
  await app.click(tid('document-toggle'));
  await app.waitFor(tid('document-view'));
  await keepFlashes(app);
  return app;
}

describeOnTargets('saving files', (t) => {
  let folder = '';
  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), 'tessarind-saved-'));
    await t.start();
  });
  afterAll(async () => {
    await t.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it('shows a heading typed in a section below the section heading, raw HTML as text', async () => {
    const mapId = await makeMap(t.engineUrl, 'Headings', [['First', '# Inner\n\n###### Deepest\n\nText with <b>html</b>.']]);
    const app = await openDocument(t, mapId);
    const body = '[data-body-title="First"]';
    await app.waitFor(`${body} h4`);
    // The root's section is h2, its child's h3: the text's h1 is an h4 there, its h6 a bold paragraph.
    expect(await app.text(`${body} h4`)).toBe('Inner');
    expect(await app.count(`${body} h1, ${body} h2, ${body} h3`)).toBe(0);
    expect(await app.text(`${body} p strong`)).toBe('Deepest');
    expect(await app.count(`${body} b`)).toBe(0);
    expect(await app.texts(`${body} p`)).toContain('Text with <b>html</b>.');
  });

  itExcept(t, 'chromium', 'the save dialog is the window\'s; the browser keeps its own downloads (writing.e2e.ts)')(
    'saves a PDF where the save dialog says and names it in the flash; a cancelled dialog saves nothing and says nothing',
    async () => {
      const mapId = await makeMap(t.engineUrl, 'Saved map', [['Section', 'Some text.']]);
      const app = await openDocument(t, mapId);

      await app.click(tid('download-pdf-btn'));
      await saveDialog();
      const target = join(folder, 'chosen name.pdf');
      xdotool('key', '--clearmodifiers', 'ctrl+a');
      xdotool('type', '--delay', '15', target);
      xdotool('key', 'Return');
      await until(() => existsSync(target) && readFileSync(target).subarray(0, 5).toString('latin1') === '%PDF-', `the PDF at ${target}`);
      await flashShown(app, `Saved: ${target}`);
      expect(await app.isDisabled(tid('download-pdf-btn'))).toBe(false);

      await app.click(tid('download-md-btn'));
      await saveDialog();
      xdotool('key', 'Escape');
      await until(async () => !(await app.isDisabled(tid('download-md-btn'))), 'the export to end');
      expect(readdirSync(folder)).toEqual(['chosen name.pdf']);
      expect(await flashesLeft(app)).toEqual([]);
    },
  );
});
