// Accepting what the assistant proposes one piece at a time: a citation
// (visit the source, then cite it on the node), a text for a node, or the
// whole answer appended to the selected node. Each content change is its own
// undo step; a proposal is marked accepted only once the change was saved.
import { errorMessage } from '../../foundations/api';
import { translate } from '../../foundations/i18n';
import { contentMarkdown, contentNotes, mergeContent } from '../../map/content';
import { useMapStore } from '../../map/mapStore';
import { sourcesApi } from '../../research/sourcesApi';
import type { AssistantTurn, ContentProposal } from './turnTypes';

function nodeText(nodeId: string): { title: string; markdown: string; notes: string[] } | null {
  const node = useMapStore.getState().nodes[nodeId];
  if (!node) return null;
  // Notes may be stored as one text as well as a list: both are kept with the new text.
  return { title: node.title, markdown: contentMarkdown(node.contentJson), notes: contentNotes(node.contentJson) };
}

/** Writes a content proposal into its node; true when it was saved. */
export async function acceptContentProposal(proposal: ContentProposal): Promise<boolean> {
  if (!proposal.nodeId || proposal.markdown === undefined || proposal.markdown === '') return false;
  const store = useMapStore.getState();
  const current = nodeText(proposal.nodeId);
  if (!current) {
    store.notify(translate('assistant.proposalNodeMissing'), 'error');
    return false;
  }
  const mode = proposal.mode ?? 'append';
  const saved = await store.saveNodeContent(proposal.nodeId, mergeContent(mode, proposal.markdown, current.markdown), current.notes);
  if (saved) {
    const key = mode === 'replace' ? 'assistant.contentReplaced' : 'assistant.contentAdded';
    useMapStore.getState().notify(translate(key, { title: current.title }), 'info');
  }
  return saved;
}

/** Visits the source and cites it on the node; true when both went through. */
export async function acceptCitationProposal(proposal: ContentProposal): Promise<boolean> {
  if (!proposal.nodeId || !proposal.sourceUrl || !proposal.quote) return false;
  const store = useMapStore.getState();
  if (!store.nodes[proposal.nodeId]) {
    store.notify(translate('assistant.proposalNodeMissing'), 'error');
    return false;
  }
  try {
    const source = await sourcesApi.visit(proposal.sourceUrl, proposal.sourceTitle ?? '');
    await sourcesApi.cite({ nodeId: proposal.nodeId, sourceId: source.id, quote: proposal.quote, locator: null });
    useMapStore.getState().notify(translate('assistant.citationAccepted'), 'info');
    return true;
  } catch (error) {
    useMapStore.getState().notify(translate('assistant.citationFailed', { message: errorMessage(error) }), 'error');
    return false;
  }
}

/** Appends a finished answer to a node's text. */
export async function applyAnswerToNode(turn: AssistantTurn, nodeId: string): Promise<boolean> {
  const current = nodeText(nodeId);
  if (!current || turn.answer === '') return false;
  const markdown = current.markdown === '' ? turn.answer : `${current.markdown}\n\n${turn.answer}`;
  const saved = await useMapStore.getState().saveNodeContent(nodeId, markdown, current.notes);
  if (saved) useMapStore.getState().notify(translate('assistant.answerApplied', { title: current.title }), 'info');
  return saved;
}
