import type { FastifyInstance, FastifyReply, FastifyRequest } from 'fastify';
import { sendError } from './errors';

/** The origin of the page served by the shell's own URI scheme. */
export const SHELL_ORIGIN = 'tessarind://localhost';

export interface AccessOptions {
  port: number;
  devOrigins: string[];
}

export interface Refusal {
  status: number;
  code: string;
  message: string;
}

/**
 * Who may call the engine. It has no login: only the shell's page (and listed development origins) on this
 * machine may. Checking Host defeats DNS rebinding; checking Origin keeps other web pages out.
 */
export interface AccessPolicy {
  /** Why a request with this method and these headers is refused, or null; Host is checked first. */
  refusal(method: string, host: string | undefined, origin: string | undefined): Refusal | null;
  /** The CORS headers of any reply to a request from `origin` (none for origins that are not allowed). */
  corsHeaders(origin: string | undefined): Record<string, string>;
}

/**
 * Methods that change something. The page sends an Origin with every one of them; a request without one
 * comes from something other than the page (another program, or a server redirecting one of the engine's
 * own outgoing requests back to it), so it is refused.
 */
const STATE_CHANGING = new Set(['POST', 'PUT', 'PATCH', 'DELETE']);

export function accessPolicy(options: AccessOptions): AccessPolicy {
  const allowedHosts = new Set([`127.0.0.1:${options.port}`, `localhost:${options.port}`]);
  const allowedOrigins = new Set([SHELL_ORIGIN, ...options.devOrigins]);
  return {
    refusal(method, host, origin) {
      if (!allowedHosts.has((host ?? '').toLowerCase())) {
        return { status: 403, code: 'FORBIDDEN_HOST', message: 'requests must be addressed to the engine on the loopback address' };
      }
      if (origin !== undefined && !allowedOrigins.has(origin)) {
        return { status: 403, code: 'FORBIDDEN_ORIGIN', message: 'this origin may not use the engine' };
      }
      if (origin === undefined && STATE_CHANGING.has(method.toUpperCase())) {
        return { status: 403, code: 'ORIGIN_REQUIRED', message: 'a request that changes something must say which page sends it' };
      }
      return null;
    },
    corsHeaders(origin): Record<string, string> {
      if (origin === undefined || !allowedOrigins.has(origin)) return { Vary: 'Origin' };
      return { 'Access-Control-Allow-Origin': origin, 'Access-Control-Expose-Headers': 'Content-Disposition', Vary: 'Origin' };
    },
  };
}

export const originOf = (request: FastifyRequest): string | undefined => {
  const value = request.headers.origin;
  return typeof value === 'string' ? value : undefined;
};

/**
 * Refuses what the policy refuses before anything else runs, and gives every reply to an allowed origin its
 * CORS headers, error replies included.
 */
export function installAccessControl(app: FastifyInstance, policy: AccessPolicy): void {
  app.addHook('onRequest', async (request, reply) => {
    const origin = originOf(request);
    const refused = policy.refusal(request.method, request.headers.host, origin);
    if (refused) return sendError(reply, refused.status, refused.code, refused.message);
    reply.headers(policy.corsHeaders(origin));
    if (request.method === 'OPTIONS') return answerPreflight(request, reply, origin);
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
