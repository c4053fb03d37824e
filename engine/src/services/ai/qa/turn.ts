// One question and its answer stream: the shared context, the confirmed web search, the model's answer,
// its proposals, and always a last event (done or error).
import type { AssistantRequest, StreamEvent } from '@common/assistant';
import { ADAPTERS, type ChatChunk, type ChatRequest } from '../adapters';
import type { ResolvedProvider } from '../catalogue';
import { ProviderFailure, scrubKeys } from '../failure';
import type { AiTimeouts } from '../settings';
import { parseBlock, ProposalBlockReader } from './blocks';
import type { ModelContext } from './context';
import type { EventWriter } from './events';
import { chatMessages, PROPOSE_TOOL, PROPOSE_TOOL_NAME, systemPrompt } from './prompt';
import { proposalList, proposedAliasTitles, translateProposal } from './proposals';
import { usableResults, type WebResult, type WebSearch } from './web';

export interface Turn {
  provider: ResolvedProvider;
  request: AssistantRequest;
  context?: ModelContext;
}

export interface TurnServices {
  timeouts: AiTimeouts;
  webSearch: WebSearch;
  /** Notes a finished call (ai_usage); never given any text. */
  recordUsage(row: { tokensIn?: number; tokensOut?: number; durationMs: number }): void;
  /** Logs a failed call by provider and error class only. */
  logFailure(kind: string): void;
}

export function missingKeyMessage(provider: ResolvedProvider, lang: string | undefined): string {
  return lang === 'it'
    ? `Provider ${provider.label}: serve una API key nella variabile d'ambiente ${provider.apiKeyEnv} del motore`
    : `Provider ${provider.label}: an API key is required in the engine's environment variable ${provider.apiKeyEnv}`;
}

/** Streams the answer; closes the writer with done or error whatever happens, unless the page went away. */
export async function runTurn(turn: Turn, writer: EventWriter, signal: AbortSignal, services: TurnServices): Promise<void> {
  const { provider, request, context } = turn;
  try {
    if (provider.requiresApiKey && !provider.apiKey) {
      writer.finish({
        type: 'error',
        code: 'MISSING_API_KEY',
        message: missingKeyMessage(provider, request.lang),
        provider: provider.id,
        apiKeyEnv: provider.apiKeyEnv ?? '',
      });
      return;
    }
    if (context) writer.send({ type: 'outline', refs: Object.fromEntries(context.refs) });

    const sources = await webStep(request, writer, signal, services.webSearch);
    if (signal.aborted) return;

    const draft = request.draft === true && context !== undefined && request.mapContext?.include === 'titles+content';
    const base = {
      lang: request.lang,
      question: request.question,
      history: request.history ?? [],
      mapText: context?.text,
      draft,
      documentSummary: request.documentSummary,
      sources,
    };
    const started = Date.now();
    const collected: unknown[] = [];
    const usage: { tokensIn?: number; tokensOut?: number } = {};
    const blocks = new ProposalBlockReader();

    const stream = async (toolsOffered: boolean): Promise<number> => {
      const chat: ChatRequest = {
        model: request.model,
        system: systemPrompt({ ...base, toolsOffered }),
        messages: chatMessages({ ...base, toolsOffered }),
        tools: toolsOffered ? [PROPOSE_TOOL] : undefined,
      };
      let pieces = 0;
      for await (const chunk of ADAPTERS[provider.adapter].chat(provider, chat, { timeouts: services.timeouts, signal })) {
        pieces++;
        take(chunk);
      }
      return pieces;
    };
    const take = (chunk: ChatChunk) => {
      if (chunk.kind === 'text') {
        const shown = blocks.push(chunk.text);
        if (shown !== '') writer.send({ type: 'delta', text: shown });
      } else if (chunk.kind === 'tool') {
        if (chunk.name !== PROPOSE_TOOL_NAME) return;
        try {
          collected.push(...proposalList(JSON.parse(chunk.arguments === '' ? '{}' : chunk.arguments)));
        } catch {
          writer.send({ type: 'warning', step: 0, code: 'PROPOSAL_INVALID', message: 'the model sent proposals that are not valid JSON' });
        }
      } else {
        if (chunk.tokensIn !== undefined) usage.tokensIn = chunk.tokensIn;
        if (chunk.tokensOut !== undefined) usage.tokensOut = chunk.tokensOut;
      }
    };

    const offerTools = context !== undefined;
    try {
      await stream(offerTools);
    } catch (error) {
      // A model without tool support refuses the request before answering: ask again with the text block.
      if (!(offerTools && error instanceof ProviderFailure && error.status === 400)) throw error;
      await stream(false);
    }
    const rest = blocks.end();
    if (rest !== '') writer.send({ type: 'delta', text: rest });
    for (const block of blocks.blocks) {
      const parsed = parseBlock(block);
      if (parsed === undefined) {
        writer.send({ type: 'warning', step: 0, code: 'PROPOSAL_INVALID', message: 'the model wrote proposals that are not valid JSON' });
      } else {
        collected.push(...proposalList(parsed));
      }
    }
    if (collected.length > 0) {
      const scope = {
        refs: context?.refs ?? new Map<string, string>(),
        nodeIds: context?.nodeIds ?? new Set<string>(),
        titles: context?.titles ?? new Map<string, string>(),
        aliasTitles: proposedAliasTitles(collected),
        sourceUrls: new Set(sources.map((s) => s.url)),
        draft,
        emptySections: context?.emptySections ?? new Set<string>(),
      };
      collected.forEach((raw, i) => writer.send(translateProposal(raw, i + 1, scope)));
    }
    services.recordUsage({ ...usage, durationMs: Date.now() - started });
    writer.finish({ type: 'done' });
  } catch (error) {
    if (signal.aborted) {
      writer.end();
      return;
    }
    const failure =
      error instanceof ProviderFailure ? error : new ProviderFailure('AI_PROVIDER_ERROR', `the answer failed: ${(error as Error)?.message ?? String(error)}`, 'internal');
    services.logFailure(failure.kind);
    writer.finish({ type: 'error', code: failure.code, message: scrubKeys(failure.message, [provider.apiKey]) });
  }
}

/** The confirmed query, searched exactly; its results become numbered sources, a failure a warning. */
async function webStep(request: AssistantRequest, writer: EventWriter, signal: AbortSignal, webSearch: WebSearch): Promise<WebResult[]> {
  const query = request.webSearchQuery?.trim();
  if (!query) return [];
  writer.send({ type: 'tool', name: 'web_search', args: { q: query } });
  let outcome;
  try {
    outcome = await webSearch(query, { deep: request.webSearchDeep === true, contextText: request.question, signal });
  } catch (error) {
    outcome = { ok: false as const, code: 'WEB_SEARCH_FAILED', message: `web search failed: ${(error as Error)?.message ?? String(error)}` };
  }
  if (!outcome.ok) {
    const warning: StreamEvent = { type: 'warning', step: 0, code: outcome.code, message: outcome.message };
    writer.send(warning);
    return [];
  }
  const results = usableResults(outcome.results);
  for (const r of results) writer.send({ type: 'source', url: r.url, title: r.title || r.url });
  return results;
}
