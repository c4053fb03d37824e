import { Type, type Static } from '@sinclair/typebox';
import { AssistantRequest, ToolProbeBody } from '@common/assistant';
import { mapForAssistant } from '../db/assistant-context';
import { recordUsage } from '../db/ai-usage';
import { reading, writing } from '../db/tx';
import { AppError, badRequest } from '../http/errors';
import { log } from '../log';
import { findProvider, type ResolvedProvider } from '../services/ai/catalogue';
import { ProviderFailure } from '../services/ai/failure';
import { probeTools } from '../services/ai/probe';
import { modelList, providerList } from '../services/ai/providers';
import { buildModelContext, type ModelContext } from '../services/ai/qa/context';
import { EventWriter } from '../services/ai/qa/events';
import { runTurn } from '../services/ai/qa/turn';
import { researchWebSearch } from '../services/ai/qa/research-search';
import type { WebSearch } from '../services/ai/qa/web';
import type { RoutePlugin } from './context';

const ModelsQuery = Type.Object({ provider: Type.String({ minLength: 1, maxLength: 100 }) });
type ModelsQuery = Static<typeof ModelsQuery>;

export const aiRoutes: RoutePlugin = async (app, { db, config }) => {
  const settings = config.ai;
  // The confirmed web search of a turn, through the research panel's providers and page guard.
  const webSearch: WebSearch = researchWebSearch(db, config);
  const provider = (id: string): ResolvedProvider => {
    const found = findProvider(settings.providers, id);
    if (!found) throw new AppError(404, 'NOT_FOUND', `unknown AI provider "${id.slice(0, 100)}"`);
    return found;
  };
  const usage = (p: ResolvedProvider, model: string, operation: string) => (row: { tokensIn?: number; tokensOut?: number; durationMs: number }) => {
    try {
      writing(db, (tx) => recordUsage(tx, { provider: p.id, model, operation, ...row }));
    } catch (error) {
      log(`ai: usage not recorded (${(error as { code?: string }).code ?? 'error'})`);
    }
  };

  app.get('/providers', async () => ({ providers: await providerList(settings.providers, settings.timeouts) }));

  app.get<{ Querystring: ModelsQuery }>('/models', { schema: { querystring: ModelsQuery } }, async (request) => {
    const p = provider(request.query.provider);
    try {
      return await modelList(p, settings.timeouts);
    } catch (error) {
      const failure = error instanceof ProviderFailure ? error : new ProviderFailure('AI_PROVIDER_ERROR', String(error), 'internal');
      log(`ai: ${p.id} model listing failed (${failure.kind})`);
      throw new AppError(failure.code === 'PROVIDER_UNREACHABLE' ? 503 : 502, failure.code, failure.message);
    }
  });

  app.post<{ Body: ToolProbeBody }>('/probe-tools', { schema: { body: ToolProbeBody } }, async (request) => {
    const found = findProvider(settings.providers, request.body.provider);
    if (!found) return { toolsSupported: false, reason: 'unknown-provider', detail: 'unknown AI provider', durationMs: 0 };
    const result = await probeTools(found, request.body.model, request.body.apiKey, settings.timeouts);
    if (result.reason === 'tool-call' || result.reason === 'no-tool-call') usage(found, request.body.model, 'probe-tools')({ durationMs: result.durationMs });
    if (!result.toolsSupported && result.reason !== 'no-tool-call') log(`ai: ${found.id} tool probe failed (${result.reason})`);
    return result;
  });

  app.post<{ Body: AssistantRequest }>('/qa', { schema: { body: AssistantRequest } }, async (request, reply) => {
    const body = request.body;
    const p = provider(body.provider);
    if (body.webSearchQuery !== undefined && body.webSearchQuery.trim().length < 2) {
      throw badRequest('the web query needs at least 2 characters');
    }
    let context: ModelContext | undefined;
    const shared = body.mapContext;
    if (shared) {
      // Nothing about the map leaves without the user's confirmation at the gate.
      if (shared.confirmed !== true) throw new AppError(400, 'CONFIRMATION_REQUIRED', 'the map is shared only after the user confirms it');
      const withContent = shared.include === 'titles+content';
      const map = reading(db, (tx) => mapForAssistant(tx, shared.mapId, withContent));
      if (shared.focusNodeId !== undefined && !map.nodes.some((n) => n.id === shared.focusNodeId)) {
        throw new AppError(400, 'FOCUS_NOT_IN_MAP', 'the focused node is not in this map');
      }
      context = buildModelContext(map, { focusNodeId: shared.focusNodeId, withContent, cosmoSummary: shared.cosmoSummary });
    }

    const controller = new AbortController();
    const writer = new EventWriter(reply.raw);
    // The page closing the connection (Cancel, panel closed) cancels the provider's request too.
    reply.raw.on('close', () => {
      if (!writer.closed || !reply.raw.writableFinished) controller.abort();
    });
    reply.hijack();
    // A hijacked reply skips fastify's hooks: the access and CORS headers set so far go out with it.
    writer.open(reply.getHeaders());
    await runTurn({ provider: p, request: body, context }, writer, controller.signal, {
      timeouts: settings.timeouts,
      webSearch,
      recordUsage: usage(p, body.model, 'qa'),
      logFailure: (kind) => log(`ai: ${p.id} answer failed (${kind})`),
    });
  });
};
