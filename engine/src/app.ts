import Fastify, { type FastifyInstance } from 'fastify';
import multipart from '@fastify/multipart';
import type { EngineConfig } from './config';
import type { Store } from './db/connection';
import { installAccessControl } from './http/access';
import { installErrorHandling } from './http/errors';
import { installValidation } from './http/validation';
import { connectionRoutes } from './routes/connections';
import { healthRoutes } from './routes/health';
import { mapRoutes } from './routes/maps';
import { nodeRoutes } from './routes/nodes';
import { xmindRoutes, XMIND_UPLOAD_LIMIT } from './routes/xmind';

/** JSON bodies above this size are refused; node content is text, never files. */
export const JSON_BODY_LIMIT = 8 * 1024 * 1024;

export async function buildApp(config: EngineConfig, store: Store): Promise<FastifyInstance> {
  const app = Fastify({
    // Request lines are not logged: bodies and query texts may hold the user's data.
    logger: false,
    bodyLimit: JSON_BODY_LIMIT,
    // Request ids and trust of forwarding headers are of no use on a loopback-only engine.
    trustProxy: false,
    forceCloseConnections: true,
  });
  installValidation(app);
  installErrorHandling(app);
  installAccessControl(app, { port: config.port, devOrigins: config.devOrigins });
  // JSON endpoints take JSON only: a plain-text body is refused (415) rather than read as a string.
  app.removeContentTypeParser('text/plain');
  await app.register(multipart, {
    limits: { fileSize: XMIND_UPLOAD_LIMIT, files: 1, fields: 5, parts: 6, headerPairs: 100 },
  });

  const context = { db: store.db, config };
  await app.register(healthRoutes, { prefix: '/healthz', ...context });
  await app.register(mapRoutes, { prefix: '/api/maps', ...context });
  await app.register(nodeRoutes, { prefix: '/api/nodes', ...context });
  await app.register(connectionRoutes, { prefix: '/api/connections', ...context });
  await app.register(xmindRoutes, { prefix: '/api/xmind', ...context });
  return app;
}
