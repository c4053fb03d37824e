// The assistant panel against the real engine, in Chromium and in the shell's window, with the engine talking
// to a scripted stand-in for a local model server: the privacy gate and what reaches the model, streamed
// answers with node references, the plan card with its preview, apply and undo, failures and retries, and a
// plan kept across a reload.
import { expect, it } from 'vitest';
import type { NodeRecord } from '@common/records';
import { useAssistantOnTarget, type MadeMap } from './assistantFixture';
import { describeOnTargets, tid, type AppPage } from './targets';

describeOnTargets('assistant panel', (target) => {
  const fixture = useAssistantOnTarget(target);
  const api = <T>(method: string, path: string, body?: unknown) => fixture().api<T>(method, path, body);
  const makeMap = (title: string, children: Array<[string, Record<string, unknown>?]>) => fixture().makeMap(title, children);

  async function titlesOf(mapId: string): Promise<string[]> {
    const { nodes } = await api<{ nodes: NodeRecord[] }>('GET', `/maps/${mapId}`);
    return nodes.map((n) => n.title).sort();
  }

  async function openAssistant(map: MadeMap, storage?: Record<string, string>): Promise<AppPage> {
    const app = await target.open({ locale: 'it-IT', storage });
    await app.click(tid('nav-maps'));
    await app.click(`${tid('map-card-' + map.id)} ${tid('open-map-btn')}`);
    await app.waitFor(tid('outliner'));
    if ((await app.count(tid('assistant-panel'))) === 0) await app.click(tid('assistant-toggle'));
    await app.waitFor(`${tid('assistant-provider-wrap')}[data-state="ok"]`);
    return app;
  }

  async function ask(app: AppPage, question: string): Promise<void> {
    await app.fill(tid('assistant-question-input'), question);
    await app.click(tid('assistant-ask'));
  }

  /** The last chat request the stand-in received, as the text the model was shown. */
  function lastChatText(): string {
    const chats = fixture().fake.requests.filter((r) => r.path === '/api/chat');
    return JSON.stringify(chats.at(-1)?.body ?? null);
  }

  it('passes the gate, streams an answer with node references, previews the plan, applies it and undoes it in one step', async () => {
    const map = await makeMap('Ricerca', [
      ['Fonti', { contentJson: { markdown: 'TESTO-RISERVATO', notes: [] } }],
      ['Vecchio', {}],
    ]);
    fixture().fake.script({
      once: true,
      chunks: ['Vedi #2 e ', 'aggiungi due rami.'],
      toolCalls: [
        {
          name: 'propose_changes',
          args: {
            proposals: [
              { proposalType: 'node', title: 'Metodo', alias: '@1', parentNodeId: '#1', note: 'manca sotto #1' },
              { proposalType: 'node', title: 'Risultati', alias: '@2', parentNodeId: '#1' },
              { proposalType: 'delete', nodeId: map.ids.Vecchio },
              { proposalType: 'content', nodeId: map.ids.Fonti, mode: 'replace', markdown: 'Nuovo testo' },
            ],
          },
        },
      ],
    });
    const app = await openAssistant(map);
    await ask(app, 'Cosa manca?');
    await app.waitFor(tid('assistant-gate'));
    expect(await app.text(tid('assistant-gate-map'))).toContain('3 nodi');
    await app.click(tid('assistant-gate-confirm'));

    const card = `${tid('plan-card')}[data-plan-status="ready"]`;
    await app.waitFor(card);
    const sent = lastChatText();
    expect(sent).toContain('Fonti');
    expect(sent).not.toContain('TESTO-RISERVATO');
    expect(await app.count(`${tid('assistant-answer')} ${tid('assistant-node-ref')}`)).toBe(1);

    const states = await app.evaluate(() =>
      Array.from(document.querySelectorAll('[data-testid="plan-op"]'), (r) => [r.getAttribute('data-kind'), r.getAttribute('data-op-state')]),
    );
    expect(states).toEqual([
      ['node', 'selected'],
      ['node', 'selected'],
      ['content', 'unselected'],
      ['delete', 'unselected'],
    ]);
    expect(await app.text(card)).toContain('Da confermare');
    expect(await app.text(tid('plan-preview-count'))).toBe('2 su 4 modifiche');
    expect(await app.text(tid('plan-apply'))).toBe('Applica 2 modifiche');

    await app.click(tid('plan-apply'));
    await app.waitFor(`${tid('plan-card')}[data-plan-status="applied"]`);
    expect(await titlesOf(map.id)).toEqual(['Fonti', 'Metodo', 'Ricerca', 'Risultati', 'Vecchio']);
    await app.waitFor(tid('plan-preview-legend'), 'detached');

    await app.click(tid('plan-undo-all'));
    await app.waitFor(`${tid('plan-card')}[data-plan-status="ready"]`);
    await expect.poll(() => titlesOf(map.id)).toEqual(['Fonti', 'Ricerca', 'Vecchio']);
    expect(await app.text(tid('plan-selected'))).toBe('2');
  });

  it('with every switch off sends the question alone, without a gate or any map context', async () => {
    const map = await makeMap('Privata', [['Segreto', {}]]);
    fixture().fake.script({ once: true, chunks: ['Risposta libera.'] });
    const app = await openAssistant(map);
    await app.click(tid('assistant-map-toggle'));
    await ask(app, 'Domanda generica');
    await app.waitFor(`${tid('assistant-turn')}[data-state="done"]`);
    expect(await app.count(tid('assistant-gate'))).toBe(0);
    const sent = lastChatText();
    expect(sent).toContain('Domanda generica');
    expect(sent).not.toContain('Segreto');
    expect(await app.text(tid('assistant-answer'))).toContain('Risposta libera.');
  });

  it('shows the unreachable card when the model server fails mid-answer, and Retry asks again', async () => {
    const map = await makeMap('Guasti', []);
    fixture().fake.script({ once: true, status: 500 });
    const app = await openAssistant(map);
    await app.click(tid('assistant-map-toggle'));
    await ask(app, 'Ci sei?');
    await app.waitFor(tid('assistant-error'));
    expect(['unreachable', 'generic']).toContain(await app.attribute(tid('assistant-error'), 'data-kind'));
    expect(await app.value(tid('assistant-question-input'))).toBe('Ci sei?');
    fixture().fake.script({ once: true, chunks: ['Eccomi.'] });
    await app.click(tid('assistant-retry'));
    await app.waitFor(`${tid('assistant-turn')}[data-state="done"]`);
    expect(await app.text(tid('assistant-answer'))).toContain('Eccomi.');
  });

  it('keeps a ready plan across a reload, asks before leaving the map with it, and Discard removes it', async () => {
    const map = await makeMap('Persistente', [['Tema', {}]]);
    fixture().fake.script({
      once: true,
      chunks: ['Ecco.'],
      toolCalls: [{ name: 'propose_changes', args: { proposals: [{ proposalType: 'node', title: 'Nuovo', alias: '@1', parentNodeId: '#1' }] } }],
    });
    const app = await openAssistant(map);
    await ask(app, 'Proponi');
    await app.click(tid('assistant-gate-confirm'));
    await app.waitFor(`${tid('plan-card')}[data-plan-status="ready"]`);
    await app.reload();
    await app.click(tid('nav-maps'));
    await app.click(`${tid('map-card-' + map.id)} ${tid('open-map-btn')}`);
    const restored = `${tid('plan-card')}[data-plan-status="ready"]`;
    await app.waitFor(restored);
    expect(await app.attribute(restored, 'data-turn-key')).toBe('1');
    await app.waitFor(tid('plan-preview-legend'));

    await app.click(tid('back-to-maps'));
    await app.waitFor(tid('confirm-close-with-proposals'));
    await app.pressKey('Escape');

    await app.click(tid('plan-discard'));
    await app.waitFor(`${tid('plan-gone')}[data-reason="discarded"]`);
    expect(await app.evaluate((id) => localStorage.getItem(`tessarind.assistant.plan:${id}`), map.id)).toBeNull();
    await app.waitFor(tid('plan-preview-legend'), 'detached');
  });

  it('drafts empty sections from the document view: Accept all takes every proposal, each on its own undo step', async () => {
    const map = await makeMap('Bozza', [['Introduzione', {}], ['Metodo', {}]]);
    fixture().fake.script({
      once: true,
      chunks: ['Ecco le bozze.'],
      toolCalls: [
        {
          name: 'propose_changes',
          args: {
            proposals: [
              { proposalType: 'content', nodeId: map.ids.Introduzione, mode: 'append', markdown: 'Testo introduttivo.' },
              { proposalType: 'content', nodeId: map.ids.Metodo, mode: 'append', markdown: 'Come si procede.' },
            ],
          },
        },
      ],
    });
    const app = await openAssistant(map);
    await app.click(tid('document-toggle'));
    await app.click(tid('doc-draft-btn'));
    await app.waitFor(tid('assistant-draft-banner'));
    expect(await app.value(tid('assistant-map-scope'))).toBe('titles+content');
    await app.click(tid('assistant-ask'));
    await app.click(tid('assistant-gate-confirm'));
    await app.waitFor(`${tid('assistant-turn')}[data-state="done"]`);
    expect(await app.count(tid('proposal-card'))).toBe(2);
    expect(await app.count(tid('plan-card'))).toBe(0);

    await app.click(tid('proposal-accept-all'));
    await expect.poll(() => app.count('[data-proposal-status="accepted"]')).toBe(2);
    const content = async () => {
      const { nodes } = await api<{ nodes: NodeRecord[] }>('GET', `/maps/${map.id}`);
      return nodes.map((n) => (n.contentJson as { markdown?: string }).markdown ?? '').filter(Boolean).sort();
    };
    await expect.poll(content).toEqual(['Come si procede.', 'Testo introduttivo.']);
    await app.click(tid('undo-btn'));
    await expect.poll(content).toEqual(['Testo introduttivo.']);
  });
});
