// The words the model gets: its task, the shared context and how to propose changes.
import type { HistoryMessage } from '@common/assistant';
import type { ChatMessage } from '../adapters';
import { BLOCK_CLOSE, BLOCK_OPEN } from './blocks';
import type { WebResult } from './web';

/** The most history text sent with a question; older exchanges go first. */
export const HISTORY_CHAR_LIMIT = 24_000;

export const PROPOSE_TOOL_NAME = 'propose_changes';

export const PROPOSE_TOOL = {
  name: PROPOSE_TOOL_NAME,
  description:
    'Proposes changes to the map for the user to review. Refer to existing nodes by their outline reference (#N) and to nodes created in this turn by their alias (@N).',
  parameters: {
    type: 'object',
    properties: {
      proposals: {
        type: 'array',
        items: {
          type: 'object',
          properties: {
            proposalType: { type: 'string', enum: ['node', 'move', 'rename', 'delete', 'link', 'content', 'citation'] },
            step: { type: 'number' },
            note: { type: 'string' },
            title: { type: 'string' },
            alias: { type: 'string' },
            nodeId: { type: 'string' },
            parentNodeId: { type: 'string' },
            newParentNodeId: { type: 'string' },
            toNodeId: { type: 'string' },
            ref: { type: 'string' },
            markdown: { type: 'string' },
            mode: { type: 'string', enum: ['replace', 'append'] },
            draftMarkdown: { type: 'string' },
            sourceUrl: { type: 'string' },
            sourceTitle: { type: 'string' },
            quote: { type: 'string' },
          },
          required: ['proposalType'],
        },
      },
    },
    required: ['proposals'],
  },
};

export interface PromptInput {
  lang?: 'it' | 'en';
  question: string;
  history: readonly HistoryMessage[];
  mapText?: string;
  draft: boolean;
  documentSummary?: string;
  sources: readonly WebResult[];
  toolsOffered: boolean;
}

/** The newest exchanges that fit the limit, whole, oldest first. */
export function boundHistory(history: readonly HistoryMessage[], limit = HISTORY_CHAR_LIMIT): HistoryMessage[] {
  const kept: HistoryMessage[] = [];
  let used = 0;
  for (let i = history.length - 1; i >= 0; i--) {
    const size = history[i].content.length;
    if (used + size > limit) break;
    used += size;
    kept.unshift(history[i]);
  }
  // An exchange starts with the user's question: a lone answer at the front is left out.
  while (kept.length > 0 && kept[0].role !== 'user') kept.shift();
  return kept;
}

export function systemPrompt(input: PromptInput): string {
  const parts: string[] = [
    'You are the research assistant of a mind-mapping application. Answer clearly and concisely in Markdown.',
    input.lang === 'it'
      ? 'Answer in Italian.'
      : input.lang === 'en'
        ? 'Answer in English.'
        : "Answer in the language of the user's question.",
  ];
  if (input.mapText !== undefined) {
    parts.push('The user shared this map with you:', input.mapText);
    parts.push(
      'To propose changes to the map, refer to existing nodes by their outline reference (#N) only, and to new nodes of this answer by an alias (@1, @2, …). Number the proposals with "step" from 1.',
    );
    if (input.draft) {
      parts.push('First-draft mode: propose the content (proposalType "content", mode "replace") of every empty section, and of empty sections only.');
    }
    parts.push(
      input.toolsOffered
        ? `Make proposals only by calling the tool ${PROPOSE_TOOL_NAME}.`
        : `Make proposals only as one JSON list of objects (fields as: proposalType, step, nodeId, parentNodeId, newParentNodeId, toNodeId, title, alias, markdown, mode, note, sourceUrl, quote) between ${BLOCK_OPEN} and ${BLOCK_CLOSE} at the end of your answer.`,
    );
  }
  if (input.documentSummary) parts.push('The document outline the user shared:', input.documentSummary);
  if (input.sources.length > 0) {
    parts.push('Web sources (cite them in the answer as [n]):');
    input.sources.forEach((s, i) => {
      const body = s.text ?? s.snippet ?? '';
      parts.push(`[${i + 1}] ${s.title} — ${s.url}${body ? `\n${body.slice(0, 4000)}` : ''}`);
    });
  }
  return parts.join('\n\n');
}

export function chatMessages(input: PromptInput): ChatMessage[] {
  return [...boundHistory(input.history).map((m) => ({ role: m.role, content: m.content })), { role: 'user' as const, content: input.question }];
}
