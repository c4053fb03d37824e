// The assistant never changes what the user wrote without being told to, in Chromium and in the shell's
// window, against the real engine talking to a scripted stand-in for a local model server: a replacement
// ticked only by default is skipped once it would overwrite text, plan rows and failure flashes name the
// nodes, and accepting a drafted text keeps the node's note.
import { expect, it } from 'vitest';
import type { NodeRecord } from '@common/records';
import { useAssistantOnTarget, type MadeMap } from './assistantFixture';
import { flashShown, keepFlashes } from './flashes';
import { describeOnTargets, tid, type AppPage } from './targets';

const markdownOf = (n: NodeRecord | undefined) => (n?.contentJson as { markdown?: string } | undefined)?.markdown ?? '';

const row = (opId: string) => `${tid('plan-op')}[data-op-id="${opId}"]`;

describeOnTargets('assistant safety', (target) => {
  const fixture = useAssistantOnTarget(target);
  const api = <T>(method: string, path: string, body?: unknown) => fixture().api<T>(method, path, body);
  const openPage = () => target.open({ locale: 'it-IT' });

  async function nodesOf(mapId: string): Promise<Record<string, NodeRecord>> {
    const { nodes } = await api<{ nodes: NodeRecord[] }>('GET', `/maps/${mapId}`);
    return Object.fromEntries(nodes.map((n) => [n.title, n]));
  }

  async function openMap(app: AppPage, map: MadeMap): Promise<void> {
    await app.click(tid('nav-maps'));
    await app.click(`${tid('map-card-' + map.id)} ${tid('open-map-btn')}`);
    await app.waitFor(tid('outliner'));
    await keepFlashes(app);
  }

  /** Opens a map with no plan waiting, whose assistant panel stays closed until asked for. */
  async function openAssistant(app: AppPage, map: MadeMap): Promise<void> {
    await openMap(app, map);
    await app.click(tid('assistant-toggle'));
    await app.waitFor(`${tid('assistant-provider-wrap')}[data-state="ok"]`);
  }

  async function askForPlan(app: AppPage, proposals: unknown[]): Promise<void> {
    fixture().fake.script({ once: true, chunks: ['Ecco.'], toolCalls: [{ name: 'propose_changes', args: { proposals } }] });
    await app.fill(tid('assistant-question-input'), 'Proponi');
    await app.click(tid('assistant-ask'));
    await app.click(tid('assistant-gate-confirm'));
    await app.waitFor(`${tid('plan-card')}[data-plan-status="ready"]`);
  }

  it('skips a replacement ticked only by default once the node has text, and applies what the user ticked', async () => {
    const map = await fixture().makeMap('Spunte', [['Vuoto', {}], ['Vecchio', {}]]);
    const app = await openPage();
    await openAssistant(app, map);
    await askForPlan(app, [
      { proposalType: 'node', title: 'Metodo', alias: '@1', parentNodeId: '#1' },
      { proposalType: 'content', nodeId: map.ids.Vuoto, mode: 'replace', markdown: "Testo dell'assistente" },
      { proposalType: 'delete', nodeId: map.ids.Vecchio },
    ]);
    // The node is empty: its replacement loses nothing and starts ticked.
    expect(await app.attribute(row('content:2'), 'data-op-state')).toBe('selected');
    expect(await app.attribute(row('delete:3'), 'data-op-state')).toBe('unselected');
    await app.click(`${row('delete:3')} ${tid('plan-op-toggle')}`);
    await app.waitFor(`${row('delete:3')}[data-op-state="selected"]`);

    // The user writes into the node afterwards; the plan waits in storage and comes back ticked as it was.
    await api('PATCH', `/nodes/${map.ids.Vuoto}`, { contentJson: { markdown: 'Scritto da me', notes: [] } });
    await app.reload();
    // A waiting plan opens the panel by itself, a moment after the map shows: a toggle then would close it.
    await openMap(app, map);
    await app.waitFor(`${row('content:2')}[data-destructive="true"][data-op-state="selected"]`);
    await app.waitFor(`${tid('assistant-provider-wrap')}[data-state="ok"]`);

    await app.click(tid('plan-apply'));
    await app.waitFor(`${tid('plan-card')}[data-plan-status="applied"]`);
    const after = await nodesOf(map.id);
    expect(markdownOf(after.Vuoto)).toBe('Scritto da me');
    expect(after.Vecchio).toBeUndefined();
    expect(after.Metodo).toBeDefined();
    expect(await app.attribute(row('content:2'), 'data-op-state')).toBe('skipped');
    expect(await app.text(row('content:2'))).toContain('sostituzione di testo da confermare');
  });

  it('names the nodes in every row and in the failure flash of a plan that deletes and rewrites them', async () => {
    const map = await fixture().makeMap('Titoli', [['Fonti', { contentJson: { markdown: 'Testo originale', notes: [] } }], ['Vecchio', {}]]);
    const app = await openPage();
    await openAssistant(app, map);
    // Outline references only, as a model writes them: the titles come from the engine.
    await askForPlan(app, [
      { proposalType: 'content', nodeId: '#2', mode: 'replace', markdown: 'Testo nuovo' },
      { proposalType: 'delete', nodeId: '#3' },
      { proposalType: 'rename', nodeId: '#2', title: 'Fonti rivedute' },
    ]);
    expect((await app.texts(tid('plan-op'))).join('\n')).not.toContain('«»');
    const byKind = (kind: string) => app.text(`${tid('plan-op')}[data-kind="${kind}"]`);
    // #2 and #3 are the two children in outline order.
    expect(await byKind('content')).toContain('Riscrive il testo di «Fonti»');
    expect(await byKind('delete')).toContain('Eliminando «Vecchio»');
    expect(await byKind('rename')).toContain('«Fonti»');

    await app.click(`${tid('plan-op')}[data-kind="content"] ${tid('plan-op-toggle')}`);
    await app.click(`${tid('plan-op')}[data-kind="delete"] ${tid('plan-op-toggle')}`);
    // Gone behind the page's back: the deletion fails and the whole plan is rolled back.
    await api('DELETE', `/nodes/${map.ids.Vecchio}`);
    await app.click(tid('plan-apply'));
    const note = `${tid('plan-note')}[data-kind="error"]`;
    await app.waitFor(note);
    expect(await app.text(note)).toContain('elimina «Vecchio»');
    await flashShown(app, { includes: 'elimina «Vecchio»' });
    expect(markdownOf((await nodesOf(map.id)).Fonti)).toBe('Testo originale');
  });

  it('accepting a drafted text keeps a note stored as a single text', async () => {
    const map = await fixture().makeMap('Nota', [['Introduzione', { contentJson: { markdown: '', notes: 'Una nota sola' } }]]);
    fixture().fake.script({
      once: true,
      chunks: ['Ecco la bozza.'],
      toolCalls: [{ name: 'propose_changes', args: { proposals: [{ proposalType: 'content', nodeId: map.ids.Introduzione, mode: 'append', markdown: 'Testo introduttivo.' }] } }],
    });
    const app = await openPage();
    await openAssistant(app, map);
    await app.click(tid('document-toggle'));
    await app.click(tid('doc-draft-btn'));
    await app.waitFor(tid('assistant-draft-banner'));
    await app.click(tid('assistant-ask'));
    await app.click(tid('assistant-gate-confirm'));
    await app.waitFor(`${tid('assistant-turn')}[data-state="done"]`);
    await app.click(tid('proposal-accept'));
    await app.waitFor('[data-proposal-status="accepted"]');
    const content = (await nodesOf(map.id)).Introduzione.contentJson as { markdown?: string; notes?: unknown };
    expect(content.markdown).toBe('Testo introduttivo.');
    expect(content.notes).toEqual(['Una nota sola']);
  });
});
