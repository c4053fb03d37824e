import Ajv, { type ErrorObject, type ValidateFunction } from 'ajv';
import type { FastifySchemaCompiler, FastifyServerOptions } from 'fastify';
import { Type, type Static } from '@sinclair/typebox';
import { idText } from '@common/bodies';

// Bodies are validated strictly: a wrong type is a 400, never silently converted. Path and query values are
// text by nature, so numbers and booleans there may be converted from their text.
// Each is made with the first validator it compiles, like the validators themselves.
let strict: Ajv | null = null;
let lenient: Ajv | null = null;
const strictAjv = () => (strict ??= new Ajv({ coerceTypes: false, useDefaults: false, removeAdditional: false, allErrors: false, strict: false }));
const lenientAjv = () => (lenient ??= new Ajv({ coerceTypes: true, useDefaults: true, removeAdditional: false, allErrors: false, strict: false }));

/**
 * A route's validator, compiled when the route is first called. Compiling every route's schemas before the
 * first request was the largest part of the engine's start; the shell waits for that start. fastify reads
 * the failure from the function's `errors` after each call, as from a compiled one.
 */
function compiledOnFirstUse(ajv: () => Ajv, schema: object): (data: unknown) => boolean {
  let compiled: ValidateFunction | null = null;
  const validate = Object.assign(
    (data: unknown): boolean => {
      compiled ??= ajv().compile(schema);
      const valid = compiled(data) as boolean;
      validate.errors = compiled.errors ?? null;
      return valid;
    },
    { errors: null as ErrorObject[] | null },
  );
  return validate;
}

type CompilersFactory = NonNullable<NonNullable<FastifyServerOptions['schemaController']>['compilersFactory']>;

const validatorCompiler: FastifySchemaCompiler<unknown> = ({ schema, httpPart }) =>
  compiledOnFirstUse(httpPart === 'body' ? strictAjv : lenientAjv, schema as object);

/**
 * The compilers fastify is built with, in place of its own, which it would load at every start for nothing
 * (ajv's JTD half, fast-json-stringify): every route's validators are the ones above, and no route declares a
 * response schema, so replies are written with JSON.stringify. A route that declared one fails the start, plainly.
 */
export const schemaCompilers: CompilersFactory = {
  // fastify's type for a builder's compiler is ajv's.
  buildValidator: () => validatorCompiler as unknown as ReturnType<NonNullable<CompilersFactory['buildValidator']>>,
  buildSerializer: () => () => {
    throw new Error('response schemas are not compiled by this engine: replies are written with JSON.stringify');
  },
};

/** Path parameters of the routes, each declared once. */
export const IdParams = Type.Object({ id: idText });
export type IdParams = Static<typeof IdParams>;

export const MapIdParams = Type.Object({ mapId: idText });
export type MapIdParams = Static<typeof MapIdParams>;
