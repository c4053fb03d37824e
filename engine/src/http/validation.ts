import Ajv, { type ErrorObject, type ValidateFunction } from 'ajv';
import type { FastifyInstance } from 'fastify';
import { Type, type Static } from '@sinclair/typebox';
import { idText } from '@common/bodies';

// Bodies are validated strictly: a wrong type is a 400, never silently converted. Path and query values are
// text by nature, so numbers and booleans there may be converted from their text.
const strict = new Ajv({ coerceTypes: false, useDefaults: false, removeAdditional: false, allErrors: false, strict: false });
const lenient = new Ajv({ coerceTypes: true, useDefaults: true, removeAdditional: false, allErrors: false, strict: false });

/**
 * A route's validator, compiled when the route is first called. Compiling every route's schemas before the
 * first request was the largest part of the engine's start; the shell waits for that start. fastify reads
 * the failure from the function's `errors` after each call, as from a compiled one.
 */
function compiledOnFirstUse(ajv: Ajv, schema: object): (data: unknown) => boolean {
  let compiled: ValidateFunction | null = null;
  const validate = Object.assign(
    (data: unknown): boolean => {
      compiled ??= ajv.compile(schema);
      const valid = compiled(data) as boolean;
      validate.errors = compiled.errors ?? null;
      return valid;
    },
    { errors: null as ErrorObject[] | null },
  );
  return validate;
}

export function installValidation(app: FastifyInstance): void {
  app.setValidatorCompiler(({ schema, httpPart }) => compiledOnFirstUse(httpPart === 'body' ? strict : lenient, schema));
}

/** Path parameters of the routes, each declared once. */
export const IdParams = Type.Object({ id: idText });
export type IdParams = Static<typeof IdParams>;

export const MapIdParams = Type.Object({ mapId: idText });
export type MapIdParams = Static<typeof MapIdParams>;
