import type { FastifyError, FastifyInstance, FastifyReply } from 'fastify';
import { log } from '../log';

/** A refusal with a stable code; `extra` members are added to the error envelope. */
export class AppError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
    readonly extra: Record<string, unknown> = {},
  ) {
    super(message);
  }
}

export const notFound = (what: string) => new AppError(404, 'NOT_FOUND', `${what} not found`);
export const badRequest = (message: string, code = 'VALIDATION_ERROR') => new AppError(400, code, message);

export function sendError(reply: FastifyReply, status: number, code: string, message: string, extra = {}) {
  return reply.code(status).type('application/json; charset=utf-8').send({ error: { code, message, ...extra } });
}

// SQLite failures that mean the database itself is unusable (as opposed to a rule of the data refusing a
// write): the page tells the user the database is unreachable.
const DATABASE_UNAVAILABLE = /^SQLITE_(BUSY|LOCKED|IOERR|CANTOPEN|FULL|CORRUPT|NOTADB|READONLY|PROTOCOL|NOMEM)/;

interface ValidationItem {
  instancePath?: string;
  message?: string;
  params?: Record<string, unknown>;
  keyword?: string;
}

function validationText(error: FastifyError): string {
  const items = (error.validation ?? []) as ValidationItem[];
  const first = items[0];
  if (!first) return error.message;
  const where = `${error.validationContext ?? 'body'}${(first.instancePath ?? '').replace(/\//g, '.')}`;
  if (first.keyword === 'required' && first.params?.missingProperty) {
    return `${where}.${String(first.params.missingProperty)} is required`;
  }
  if (first.keyword === 'additionalProperties' && first.params?.additionalProperty) {
    return `${where}.${String(first.params.additionalProperty)} is not accepted`;
  }
  return `${where} ${first.message ?? 'is invalid'}`;
}

export function installErrorHandling(app: FastifyInstance): void {
  app.setNotFoundHandler((request, reply) => {
    sendError(reply, 404, 'NOT_FOUND', `no such endpoint: ${request.method} ${request.url.split('?')[0]}`);
  });

  app.setErrorHandler((error: FastifyError & { code?: string }, request, reply) => {
    // A refusal sent before the whole body was read: the rest of the body must not be taken for the next
    // request on this connection.
    if (!request.raw.complete) reply.header('connection', 'close');
    if (error instanceof AppError) {
      return sendError(reply, error.status, error.code, error.message, error.extra);
    }
    if (error.validation) {
      return sendError(reply, 400, 'VALIDATION_ERROR', validationText(error));
    }
    const code = typeof error.code === 'string' ? error.code : '';
    if (code === 'FST_ERR_CTP_BODY_TOO_LARGE' || code === 'FST_REQ_FILE_TOO_LARGE' || error.statusCode === 413) {
      return sendError(reply, 413, 'PAYLOAD_TOO_LARGE', 'the request body is too large');
    }
    if (code === 'FST_ERR_CTP_INVALID_MEDIA_TYPE') {
      return sendError(reply, 415, 'UNSUPPORTED_MEDIA_TYPE', 'the request body must be sent as application/json');
    }
    if (code === 'FST_ERR_CTP_EMPTY_JSON_BODY') {
      return sendError(reply, 400, 'INVALID_JSON', 'the JSON body is empty');
    }
    if (code === 'FST_ERR_CTP_INVALID_JSON_BODY' || error instanceof SyntaxError) {
      return sendError(reply, 400, 'INVALID_JSON', 'the request body is not valid JSON');
    }
    if (code.startsWith('SQLITE_')) {
      if (DATABASE_UNAVAILABLE.test(code)) {
        log(`database error on ${request.method} ${request.routeOptions.url ?? ''}: ${code}`);
        return sendError(reply, 503, 'DATABASE_ERROR', 'the database is not available');
      }
      log(`refused write on ${request.method} ${request.routeOptions.url ?? ''}: ${code}`);
      return sendError(reply, 409, 'CONSTRAINT_VIOLATION', 'the change conflicts with stored data');
    }
    const status = error.statusCode && error.statusCode >= 400 && error.statusCode < 500 ? error.statusCode : 500;
    if (status === 500) {
      log(`internal error on ${request.method} ${request.routeOptions.url ?? ''}: ${error.message}`);
      return sendError(reply, 500, 'INTERNAL_ERROR', 'internal engine error');
    }
    return sendError(reply, status, code || 'BAD_REQUEST', error.message);
  });
}
