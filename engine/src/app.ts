import Fastify, { type FastifyInstance } from 'fastify';
import multipart from '@fastify/multipart';
import type { EngineConfig } from './config';
import type { Store } from './db/connection';
import { accessPolicy, installAccessControl } from './http/access';
import { clientErrorReply, frameworkRefusal } from './http/framework-errors';
import { installJsonBody, JSON_BODY_LIMIT } from './http/json-body';
import { installErrorHandling } from './http/errors';
import { schemaCompilers } from './http/validation';
import { RequestActivity } from './http/activity';
import { chooseEmbedder } from './services/embeddings/choose';
import { SemanticIndex } from './services/embeddings/semantic-index';
import { researchOf } from './services/research';
import { importWritesDone } from './db/import-turns';
import { readerPool } from './db/tx';
import { aiRoutes } from './routes/ai';
import { connectionRoutes } from './routes/connections';
import { exportRoutes } from './routes/exports';
import { feedbackRoutes } from './routes/feedback';
import { healthRoutes } from './routes/health';
import { mapRoutes } from './routes/maps';
import { mediaRoutes } from './routes/media';
import type { TranscriptionQueue } from './services/transcription/queue';
import { nodeRoutes } from './routes/nodes';
import { searchRoutes } from './routes/search';
import { syncRoutes } from './routes/sync';
import { xmindRoutes, XMIND_UPLOAD_LIMIT } from './routes/xmind';
import { sourceRoutes } from './routes/sources';
import { webSearchRoutes } from './routes/web-search';

/** How long no request must have run before a background indexing step, and the longest it waits for that. */
const INDEXING_QUIET_MS = 150;
const INDEXING_MAX_WAIT_MS = 2000;

export async function buildApp(config: EngineConfig, store: Store, queue: TranscriptionQueue): Promise<FastifyInstance> {
  const access = accessPolicy({ port: config.port, devOrigins: config.devOrigins });
  const app = Fastify({
    // Request lines are not logged: bodies and query texts may hold the user's data.
    logger: false,
    bodyLimit: JSON_BODY_LIMIT,
    // Ids are up to 200 characters, percent-encoded up to three times as long; the route schemas say the rest.
    routerOptions: { maxParamLength: 600 },
    // A request without Host reaches the access check and gets its refusal like any other.
    http: { requireHostHeader: false },
    frameworkErrors: frameworkRefusal(access),
    clientErrorHandler: clientErrorReply(access),
    // Request ids and trust of forwarding headers are of no use on a loopback-only engine.
    trustProxy: false,
    forceCloseConnections: true,
    schemaController: { compilersFactory: schemaCompilers },
  });
  installErrorHandling(app);
  installAccessControl(app, access);
  // JSON endpoints take JSON only: a plain-text body is refused (415) rather than read as a string.
  app.removeContentTypeParser('text/plain');
  installJsonBody(app);
  await app.register(multipart, {
    limits: { fileSize: XMIND_UPLOAD_LIMIT, files: 1, fields: 5, parts: 6, headerPairs: 100 },
  });

  // Writes on the engine's connection wait while an import writes from its own thread (see import-turns).
  app.addHook('preHandler', async (request) => {
    if (request.method !== 'GET' && request.method !== 'HEAD' && request.method !== 'OPTIONS') await importWritesDone();
  });

  // Background indexing steps wait for a quiet moment; the health probe is the shell's, not the user's.
  const activity = new RequestActivity();
  app.addHook('onRequest', async (request, reply) => {
    if (request.url.startsWith('/healthz')) return;
    activity.begin();
    reply.raw.once('close', () => activity.end());
  });
  const semanticIndex = new SemanticIndex(store.db, config.embedding, chooseEmbedder, () =>
    activity.quiet(INDEXING_QUIET_MS, INDEXING_MAX_WAIT_MS),
  );
  // Any successful change may have touched a text the index holds; the index looks at what changed after
  // a quiet moment, in the background.
  app.addHook('onResponse', async (request, reply) => {
    const changes = request.method !== 'GET' && request.method !== 'HEAD' && request.method !== 'OPTIONS';
    if (changes && reply.statusCode < 300 && !request.routeOptions.url?.startsWith('/api/search')) {
      semanticIndex.schedule();
    }
  });
  app.addHook('onClose', async () => semanticIndex.close());
  // Suggestions and deep search rank with the semantic index once it is ready.
  researchOf(store.db, config, semanticIndex);
  // A transcript finishes in the background, with no request to schedule the index after it.
  queue.onTranscriptStored(async () => semanticIndex.schedule());

  const context = { db: store.db, readers: readerPool(config.sqlitePath), config, semanticIndex };
  await app.register(healthRoutes, { prefix: '/healthz', ...context });
  await app.register(mapRoutes, { prefix: '/api/maps', ...context });
  await app.register(nodeRoutes, { prefix: '/api/nodes', ...context, queue });
  await app.register(connectionRoutes, { prefix: '/api/connections', ...context });
  await app.register(xmindRoutes, { prefix: '/api/xmind', ...context });
  await app.register(exportRoutes, { prefix: '/api/export', ...context });
  await app.register(sourceRoutes, { prefix: '/api/sources', ...context });
  await app.register(webSearchRoutes, { prefix: '/api/search/web', ...context });
  await app.register(aiRoutes, { prefix: '/api/ai', ...context });
  await app.register(feedbackRoutes, { prefix: '/api/feedback', ...context });
  await app.register(mediaRoutes, { prefix: '/api/media', ...context, queue });
  await app.register(searchRoutes, { prefix: '/api/search', ...context });
  // The index loads its vectors (and looks for a local embedding provider) once the engine serves, not on the
  // way there: a request that needs it sooner loads it itself.
  app.addHook('onListen', async () => semanticIndex.start());
  await app.register(syncRoutes, { prefix: '/api/sync', ...context });
  return app;
}
