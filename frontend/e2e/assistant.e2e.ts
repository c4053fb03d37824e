// The assistant panel in Chromium against the real engine, which talks to a scripted stand-in for a local
// model server: the privacy gate and what reaches the model, streamed answers with node references, the
// plan card with its preview, apply and undo, failures and retries, and a plan kept across a reload.
import { beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { NodeRecord } from '@common/records';
import { useAssistantFixture, type FakeAi, type MadeMap } from './assistantFixture';
import type { Harness } from './harness';

const tid = (id: string) => `[data-testid="${id}"]`;

const fixture = useAssistantFixture();
let h: Harness;
let fake: FakeAi;
beforeAll(() => {
  ({ h, fake } = fixture());
});

const api = <T>(method: string, path: string, body?: unknown) => fixture().api<T>(method, path, body);
const makeMap = (title: string, children: Array<[string, Record<string, unknown>?]>) => fixture().makeMap(title, children);

async function titlesOf(mapId: string): Promise<string[]> {
  const { nodes } = await api<{ nodes: NodeRecord[] }>('GET', `/maps/${mapId}`);
  return nodes.map((n) => n.title).sort();
}

async function openAssistant(map: MadeMap, storage?: Record<string, string>): Promise<Page> {
  const { page } = await h.openPage({ locale: 'it-IT', storage });
  await page.click(tid('nav-maps'));
  await page.click(`${tid('map-card-' + map.id)} ${tid('open-map-btn')}`);
  await page.waitForSelector(tid('outliner'));
  if (!(await page.$(tid('assistant-panel')))) await page.click(tid('assistant-toggle'));
  await page.waitForSelector(`${tid('assistant-provider-wrap')}[data-state="ok"]`);
  return page;
}

async function ask(page: Page, question: string): Promise<void> {
  await page.fill(tid('assistant-question-input'), question);
  await page.click(tid('assistant-ask'));
}

/** The last chat request the stand-in received, as the text the model was shown. */
function lastChatText(): string {
  const chats = fake.requests.filter((r) => r.path === '/api/chat');
  return JSON.stringify(chats.at(-1)?.body ?? null);
}

describe('assistant panel', () => {
  it('passes the gate, streams an answer with node references, previews the plan, applies it and undoes it in one step', async () => {
    const map = await makeMap('Ricerca', [
      ['Fonti', { contentJson: { markdown: 'TESTO-RISERVATO', notes: [] } }],
      ['Vecchio', {}],
    ]);
    fake.script({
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
    const page = await openAssistant(map);
    await ask(page, 'Cosa manca?');
    await page.waitForSelector(tid('assistant-gate'));
    expect(await page.textContent(tid('assistant-gate-map'))).toContain('3 nodi');
    await page.click(tid('assistant-gate-confirm'));

    const card = await page.waitForSelector(`${tid('plan-card')}[data-plan-status="ready"]`);
    const sent = lastChatText();
    expect(sent).toContain('Fonti');
    expect(sent).not.toContain('TESTO-RISERVATO');
    expect(await page.$$eval(`${tid('assistant-answer')} ${tid('assistant-node-ref')}`, (els) => els.length)).toBe(1);

    const states = await page.$$eval(tid('plan-op'), (rows) => rows.map((r) => [r.getAttribute('data-kind'), r.getAttribute('data-op-state')]));
    expect(states).toEqual([
      ['node', 'selected'],
      ['node', 'selected'],
      ['content', 'unselected'],
      ['delete', 'unselected'],
    ]);
    expect(await card.textContent()).toContain('Da confermare');
    expect(await page.textContent(tid('plan-preview-count'))).toBe('2 su 4 modifiche');
    expect(await page.textContent(tid('plan-apply'))).toBe('Applica 2 modifiche');

    await page.click(tid('plan-apply'));
    await page.waitForSelector(`${tid('plan-card')}[data-plan-status="applied"]`);
    expect(await titlesOf(map.id)).toEqual(['Fonti', 'Metodo', 'Ricerca', 'Risultati', 'Vecchio']);
    await page.waitForSelector(tid('plan-preview-legend'), { state: 'detached' });

    await page.click(tid('plan-undo-all'));
    await page.waitForSelector(`${tid('plan-card')}[data-plan-status="ready"]`);
    await expect.poll(() => titlesOf(map.id)).toEqual(['Fonti', 'Ricerca', 'Vecchio']);
    expect(await page.textContent(tid('plan-selected'))).toBe('2');
  });

  it('with every switch off sends the question alone, without a gate or any map context', async () => {
    const map = await makeMap('Privata', [['Segreto', {}]]);
    fake.script({ once: true, chunks: ['Risposta libera.'] });
    const page = await openAssistant(map);
    await page.click(tid('assistant-map-toggle'));
    await ask(page, 'Domanda generica');
    await page.waitForSelector(`${tid('assistant-turn')}[data-state="done"]`);
    expect(await page.$(tid('assistant-gate'))).toBeNull();
    const sent = lastChatText();
    expect(sent).toContain('Domanda generica');
    expect(sent).not.toContain('Segreto');
    expect(await page.textContent(tid('assistant-answer'))).toContain('Risposta libera.');
  });

  it('shows the unreachable card when the model server fails mid-answer, and Retry asks again', async () => {
    const map = await makeMap('Guasti', []);
    fake.script({ once: true, status: 500 });
    const page = await openAssistant(map);
    await page.click(tid('assistant-map-toggle'));
    await ask(page, 'Ci sei?');
    const error = await page.waitForSelector(tid('assistant-error'));
    expect(['unreachable', 'generic']).toContain(await error.getAttribute('data-kind'));
    expect(await page.inputValue(tid('assistant-question-input'))).toBe('Ci sei?');
    fake.script({ once: true, chunks: ['Eccomi.'] });
    await page.click(tid('assistant-retry'));
    await page.waitForSelector(`${tid('assistant-turn')}[data-state="done"]`);
    expect(await page.textContent(tid('assistant-answer'))).toContain('Eccomi.');
  });

  it('keeps a ready plan across a reload, asks before leaving the map with it, and Discard removes it', async () => {
    const map = await makeMap('Persistente', [['Tema', {}]]);
    fake.script({
      once: true,
      chunks: ['Ecco.'],
      toolCalls: [{ name: 'propose_changes', args: { proposals: [{ proposalType: 'node', title: 'Nuovo', alias: '@1', parentNodeId: '#1' }] } }],
    });
    const page = await openAssistant(map);
    await ask(page, 'Proponi');
    await page.click(tid('assistant-gate-confirm'));
    await page.waitForSelector(`${tid('plan-card')}[data-plan-status="ready"]`);
    await page.reload();
    await page.click(tid('nav-maps'));
    await page.click(`${tid('map-card-' + map.id)} ${tid('open-map-btn')}`);
    const restored = await page.waitForSelector(`${tid('plan-card')}[data-plan-status="ready"]`);
    expect(await restored.getAttribute('data-turn-key')).toBe('1');
    await page.waitForSelector(tid('plan-preview-legend'));

    await page.click(tid('back-to-maps'));
    await page.waitForSelector(tid('confirm-close-with-proposals'));
    await page.keyboard.press('Escape');

    await page.click(tid('plan-discard'));
    await page.waitForSelector(`${tid('plan-gone')}[data-reason="discarded"]`);
    expect(await page.evaluate((id) => localStorage.getItem(`tessarind.assistant.plan:${id}`), map.id)).toBeNull();
    await page.waitForSelector(tid('plan-preview-legend'), { state: 'detached' });
  });

  it('drafts empty sections from the document view: Accept all takes every proposal, each on its own undo step', async () => {
    const map = await makeMap('Bozza', [['Introduzione', {}], ['Metodo', {}]]);
    fake.script({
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
    const page = await openAssistant(map);
    await page.click(tid('document-toggle'));
    await page.click(tid('doc-draft-btn'));
    await page.waitForSelector(tid('assistant-draft-banner'));
    expect(await page.inputValue(tid('assistant-map-scope'))).toBe('titles+content');
    await page.click(tid('assistant-ask'));
    await page.click(tid('assistant-gate-confirm'));
    await page.waitForSelector(`${tid('assistant-turn')}[data-state="done"]`);
    expect(await page.$$eval(tid('proposal-card'), (cards) => cards.length)).toBe(2);
    expect(await page.$(tid('plan-card'))).toBeNull();

    await page.click(tid('proposal-accept-all'));
    await page.waitForFunction(() => document.querySelectorAll('[data-proposal-status="accepted"]').length === 2);
    const content = async () => {
      const { nodes } = await api<{ nodes: NodeRecord[] }>('GET', `/maps/${map.id}`);
      return nodes.map((n) => (n.contentJson as { markdown?: string }).markdown ?? '').filter(Boolean).sort();
    };
    await expect.poll(content).toEqual(['Come si procede.', 'Testo introduttivo.']);
    await page.click(tid('undo-btn'));
    await expect.poll(content).toEqual(['Testo introduttivo.']);
  });
});

