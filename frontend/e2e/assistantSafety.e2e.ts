// The assistant never changes what the user wrote without being told to, in Chromium against the real engine
// and a scripted stand-in for a local model server (the shell's window starts its own engine, which cannot
// be pointed at the stand-in): a replacement ticked only by default is skipped once it would overwrite text,
// plan rows and failure flashes name the nodes, and accepting a drafted text keeps the node's note.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { NodeRecord } from '@common/records';
import { useAssistantFixture, type MadeMap } from './assistantFixture';
import { tid } from './appPage';

const fixture = useAssistantFixture();
const openPage = async () => (await fixture().h.openPage({ locale: 'it-IT' })).page;
const api = <T>(method: string, path: string, body?: unknown) => fixture().api<T>(method, path, body);

async function nodesOf(mapId: string): Promise<Record<string, NodeRecord>> {
  const { nodes } = await api<{ nodes: NodeRecord[] }>('GET', `/maps/${mapId}`);
  return Object.fromEntries(nodes.map((n) => [n.title, n]));
}

const markdownOf = (n: NodeRecord | undefined) => (n?.contentJson as { markdown?: string } | undefined)?.markdown ?? '';

async function openMap(page: Page, map: MadeMap): Promise<void> {
  await page.click(tid('nav-maps'));
  await page.click(`${tid('map-card-' + map.id)} ${tid('open-map-btn')}`);
  await page.waitForSelector(tid('outliner'));
  if (!(await page.$(tid('assistant-panel')))) await page.click(tid('assistant-toggle'));
  await page.waitForSelector(`${tid('assistant-provider-wrap')}[data-state="ok"]`);
}

async function askForPlan(page: Page, proposals: unknown[]): Promise<void> {
  fixture().fake.script({ once: true, chunks: ['Ecco.'], toolCalls: [{ name: 'propose_changes', args: { proposals } }] });
  await page.fill(tid('assistant-question-input'), 'Proponi');
  await page.click(tid('assistant-ask'));
  await page.click(tid('assistant-gate-confirm'));
  await page.waitForSelector(`${tid('plan-card')}[data-plan-status="ready"]`);
}

const row = (opId: string) => `${tid('plan-op')}[data-op-id="${opId}"]`;

describe('assistant safety', () => {
  it('skips a replacement ticked only by default once the node has text, and applies what the user ticked', async () => {
    const map = await fixture().makeMap('Spunte', [['Vuoto', {}], ['Vecchio', {}]]);
    const page = await openPage();
    await openMap(page, map);
    await askForPlan(page, [
      { proposalType: 'node', title: 'Metodo', alias: '@1', parentNodeId: '#1' },
      { proposalType: 'content', nodeId: map.ids.Vuoto, mode: 'replace', markdown: "Testo dell'assistente" },
      { proposalType: 'delete', nodeId: map.ids.Vecchio },
    ]);
    // The node is empty: its replacement loses nothing and starts ticked.
    expect(await page.getAttribute(row('content:2'), 'data-op-state')).toBe('selected');
    expect(await page.getAttribute(row('delete:3'), 'data-op-state')).toBe('unselected');
    await page.click(`${row('delete:3')} ${tid('plan-op-toggle')}`);
    await page.waitForSelector(`${row('delete:3')}[data-op-state="selected"]`);

    // The user writes into the node afterwards; the plan waits in storage and comes back ticked as it was.
    await api('PATCH', `/nodes/${map.ids.Vuoto}`, { contentJson: { markdown: 'Scritto da me', notes: [] } });
    await page.reload();
    await openMap(page, map);
    await page.waitForSelector(`${row('content:2')}[data-destructive="true"][data-op-state="selected"]`);

    await page.click(tid('plan-apply'));
    await page.waitForSelector(`${tid('plan-card')}[data-plan-status="applied"]`);
    const after = await nodesOf(map.id);
    expect(markdownOf(after.Vuoto)).toBe('Scritto da me');
    expect(after.Vecchio).toBeUndefined();
    expect(after.Metodo).toBeDefined();
    expect(await page.getAttribute(row('content:2'), 'data-op-state')).toBe('skipped');
    expect(await page.textContent(row('content:2'))).toContain('sostituzione di testo da confermare');
  });

  it('names the nodes in every row and in the failure flash of a plan that deletes and rewrites them', async () => {
    const map = await fixture().makeMap('Titoli', [['Fonti', { contentJson: { markdown: 'Testo originale', notes: [] } }], ['Vecchio', {}]]);
    const page = await openPage();
    await openMap(page, map);
    // Outline references only, as a model writes them: the titles come from the engine.
    await askForPlan(page, [
      { proposalType: 'content', nodeId: '#2', mode: 'replace', markdown: 'Testo nuovo' },
      { proposalType: 'delete', nodeId: '#3' },
      { proposalType: 'rename', nodeId: '#2', title: 'Fonti rivedute' },
    ]);
    const texts = await page.$$eval(tid('plan-op'), (rows) => rows.map((r) => r.textContent ?? ''));
    expect(texts.join('\n')).not.toContain('«»');
    const byKind = async (kind: string) => page.textContent(`${tid('plan-op')}[data-kind="${kind}"]`);
    // #2 and #3 are the two children in outline order.
    expect(await byKind('content')).toContain('Riscrive il testo di «Fonti»');
    expect(await byKind('delete')).toContain('Eliminando «Vecchio»');
    expect(await byKind('rename')).toContain('«Fonti»');

    await page.click(`${tid('plan-op')}[data-kind="content"] ${tid('plan-op-toggle')}`);
    await page.click(`${tid('plan-op')}[data-kind="delete"] ${tid('plan-op-toggle')}`);
    // Gone behind the page's back: the deletion fails and the whole plan is rolled back.
    await api('DELETE', `/nodes/${map.ids.Vecchio}`);
    await page.click(tid('plan-apply'));
    const note = await page.waitForSelector(`${tid('plan-note')}[data-kind="error"]`);
    expect(await note.textContent()).toContain('elimina «Vecchio»');
    expect(await page.textContent(tid('status-flash'))).toContain('elimina «Vecchio»');
    expect(markdownOf((await nodesOf(map.id)).Fonti)).toBe('Testo originale');
  });

  it('accepting a drafted text keeps a note stored as a single text', async () => {
    const map = await fixture().makeMap('Nota', [['Introduzione', { contentJson: { markdown: '', notes: 'Una nota sola' } }]]);
    fixture().fake.script({
      once: true,
      chunks: ['Ecco la bozza.'],
      toolCalls: [{ name: 'propose_changes', args: { proposals: [{ proposalType: 'content', nodeId: map.ids.Introduzione, mode: 'append', markdown: 'Testo introduttivo.' }] } }],
    });
    const page = await openPage();
    await openMap(page, map);
    await page.click(tid('document-toggle'));
    await page.click(tid('doc-draft-btn'));
    await page.waitForSelector(tid('assistant-draft-banner'));
    await page.click(tid('assistant-ask'));
    await page.click(tid('assistant-gate-confirm'));
    await page.waitForSelector(`${tid('assistant-turn')}[data-state="done"]`);
    await page.click(tid('proposal-accept'));
    await page.waitForSelector('[data-proposal-status="accepted"]');
    const content = (await nodesOf(map.id)).Introduzione.contentJson as { markdown?: string; notes?: unknown };
    expect(content.markdown).toBe('Testo introduttivo.');
    expect(content.notes).toEqual(['Una nota sola']);
  });
});
