import Fastify, { type FastifyInstance } from 'fastify';
import multipart from '@fastify/multipart';
import type { EngineConfig } from './config';
import type { Store } from './db/connection';
import { accessPolicy, installAccessControl } from './http/access';
import { clientErrorReply, frameworkRefusal } from './http/framework-errors';
import { installJsonBody, JSON_BODY_LIMIT } from './http/json-body';
import { installErrorHandling } from './http/errors';
import { installValidation } from './http/validation';
import { importWritesDone } from './db/import-turns';
import { readerPool } from './db/tx';
import { aiRoutes } from './routes/ai';
import { connectionRoutes } from './routes/connections';
import { feedbackRoutes } from './routes/feedback';
import { healthRoutes } from './routes/health';
import { mapRoutes } from './routes/maps';
import { nodeRoutes } from './routes/nodes';
import { xmindRoutes, XMIND_UPLOAD_LIMIT } from './routes/xmind';

export async function buildApp(config: EngineConfig, store: Store): Promise<FastifyInstance> {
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
  });
  installValidation(app);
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

  const context = { db: store.db, readers: readerPool(config.sqlitePath), config };
  await app.register(healthRoutes, { prefix: '/healthz', ...context });
  await app.register(mapRoutes, { prefix: '/api/maps', ...context });
  await app.register(nodeRoutes, { prefix: '/api/nodes', ...context });
  await app.register(connectionRoutes, { prefix: '/api/connections', ...context });
  await app.register(xmindRoutes, { prefix: '/api/xmind', ...context });
  await app.register(feedbackRoutes, { prefix: '/api/feedback', ...context });
  await app.register(aiRoutes, { prefix: '/api/ai', ...context });
  return app;
}
