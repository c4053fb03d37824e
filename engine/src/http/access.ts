import type { FastifyInstance, FastifyReply, FastifyRequest } from 'fastify';
import { sendError } from './errors';

/** The origin of the page served by the shell's own URI scheme. */
export const SHELL_ORIGIN = 'tessarind://localhost';

export interface AccessOptions {
  port: number;
  devOrigins: string[];
}

// The engine has no login: only the shell's page (and listed development origins) on this machine may
// call it. Checking Host defeats DNS rebinding; checking Origin keeps other web pages out.
export function installAccessControl(app: FastifyInstance, options: AccessOptions): void {
  const allowedHosts = new Set([`127.0.0.1:${options.port}`, `localhost:${options.port}`]);
  const allowedOrigins = new Set([SHELL_ORIGIN, ...options.devOrigins]);

  const originOf = (request: FastifyRequest): string | undefined => {
    const value = request.headers.origin;
    return typeof value === 'string' ? value : undefined;
  };

  app.addHook('onRequest', async (request, reply) => {
    const host = (request.headers.host ?? '').toLowerCase();
    if (!allowedHosts.has(host)) {
      return sendError(reply, 403, 'FORBIDDEN_HOST', 'requests must be addressed to the engine on the loopback address');
    }
    const origin = originOf(request);
    if (origin !== undefined && !allowedOrigins.has(origin)) {
      return sendError(reply, 403, 'FORBIDDEN_ORIGIN', 'this origin may not use the engine');
    }
    if (origin !== undefined) {
      reply.header('Access-Control-Allow-Origin', origin);
      reply.header('Access-Control-Expose-Headers', 'Content-Disposition');
    }
    reply.header('Vary', 'Origin');
    if (request.method === 'OPTIONS') {
      return answerPreflight(request, reply, origin);
    }
    return undefined;
  });
}

function answerPreflight(request: FastifyRequest, reply: FastifyReply, origin: string | undefined) {
  if (origin === undefined) {
    return sendError(reply, 400, 'BAD_PREFLIGHT', 'a preflight request needs an Origin header');
  }
  reply.header('Access-Control-Allow-Methods', 'GET, POST, PATCH, PUT, DELETE');
  reply.header('Access-Control-Allow-Headers', 'content-type');
  reply.header('Access-Control-Max-Age', '600');
  if (request.headers['access-control-request-private-network'] === 'true') {
    reply.header('Access-Control-Allow-Private-Network', 'true');
  }
  return reply.code(204).send();
}
