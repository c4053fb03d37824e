import type { FastifyInstance, FastifyRequest } from 'fastify';
import { wellFormed } from '../services/text';
import { AppError } from './errors';

/** JSON bodies above this size are refused; node content is text, never files. */
export const JSON_BODY_LIMIT = 8 * 1024 * 1024;

/**
 * How much of a body over the limit is still read (and dropped) before the refusal. A client that is still
 * sending when the engine answers and closes sees only a broken pipe, never the 413; past this bound the
 * connection is closed all the same.
 */
const DISCARD_LIMIT = 64 * 1024 * 1024;

/** Nesting of objects and arrays in a body: the stored JSON columns are written and read back whole. */
export const JSON_MAX_DEPTH = 100;

export const bodyTooLarge = (limit = JSON_BODY_LIMIT) =>
  new AppError(413, 'PAYLOAD_TOO_LARGE', `the request body is larger than ${limit / (1024 * 1024)} MB`);

function readBody(request: FastifyRequest, payload: NodeJS.ReadableStream): Promise<Buffer> {
  // A route may take larger bodies than the rest (its own bodyLimit); none takes smaller ones.
  const limit = Math.max(JSON_BODY_LIMIT, request.routeOptions.bodyLimit ?? 0);
  const discardLimit = Math.max(DISCARD_LIMIT, limit);
  const tooLarge = () => bodyTooLarge(limit);
  return new Promise((resolve, reject) => {
    if (Number(request.headers['content-length']) > discardLimit) {
      reject(tooLarge());
      return;
    }
    const chunks: Buffer[] = [];
    let received = 0;
    const onData = (chunk: Buffer) => {
      received += chunk.length;
      if (received <= limit) {
        chunks.push(chunk);
      } else if (received > discardLimit) {
        stop();
        reject(tooLarge());
      } else {
        chunks.length = 0;
      }
    };
    const onEnd = () => {
      stop();
      if (received > limit) reject(tooLarge());
      else resolve(Buffer.concat(chunks));
    };
    const onError = (error: Error) => {
      stop();
      reject(new AppError(400, 'BAD_REQUEST', `the request body did not arrive whole (${error.message})`));
    };
    const stop = () => {
      payload.removeListener('data', onData);
      payload.removeListener('end', onEnd);
      payload.removeListener('error', onError);
    };
    payload.on('data', onData);
    payload.on('end', onEnd);
    payload.on('error', onError);
    payload.resume();
  });
}

/**
 * Walks a parsed body without recursion: refuses nesting past the limit and prototype-poisoning keys, and
 * makes every text (keys too) well-formed, as every text field of the engine is.
 */
export function checkJsonValue(value: unknown): unknown {
  const stack: Array<{ container: Record<string, unknown> | unknown[]; depth: number }> = [];
  const visit = (v: unknown, depth: number): unknown => {
    if (typeof v === 'string') return wellFormed(v);
    if (v && typeof v === 'object') {
      if (depth > JSON_MAX_DEPTH) {
        throw new AppError(400, 'JSON_TOO_DEEP', `the JSON body is nested deeper than ${JSON_MAX_DEPTH} levels`);
      }
      stack.push({ container: v as Record<string, unknown>, depth });
    }
    return v;
  };
  const top = visit(value, 1);
  while (stack.length) {
    const { container, depth } = stack.pop()!;
    if (Array.isArray(container)) {
      for (let i = 0; i < container.length; i++) container[i] = visit(container[i], depth + 1);
      continue;
    }
    for (const key of Object.keys(container)) {
      if (key === '__proto__' || (key === 'constructor' && container[key] && typeof container[key] === 'object' && 'prototype' in (container[key] as object))) {
        throw new AppError(400, 'INVALID_JSON', 'the JSON body holds a forbidden member name');
      }
      const fixedKey = wellFormed(key);
      const fixed = visit(container[key], depth + 1);
      if (fixedKey !== key) delete container[key];
      container[fixedKey] = fixed;
    }
  }
  return top;
}

export function installJsonBody(app: FastifyInstance): void {
  app.removeContentTypeParser('application/json');
  app.addContentTypeParser('application/json', (request, payload, done) => {
    readBody(request, payload).then(
      (bytes) => {
        const text = bytes.toString('utf8');
        if (text.trim() === '') return done(new AppError(400, 'INVALID_JSON', 'the JSON body is empty'), undefined);
        let parsed: unknown;
        try {
          parsed = JSON.parse(text);
        } catch {
          return done(new AppError(400, 'INVALID_JSON', 'the request body is not valid JSON'), undefined);
        }
        try {
          done(null, checkJsonValue(parsed));
        } catch (error) {
          done(error as Error, undefined);
        }
      },
      (error: Error) => done(error, undefined),
    );
  });
}
