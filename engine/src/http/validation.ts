import Ajv from 'ajv';
import type { FastifyInstance } from 'fastify';
import { Type, type Static } from '@sinclair/typebox';
import { idText } from '@common/bodies';

// Bodies are validated strictly: a wrong type is a 400, never silently converted. Path and query values are
// text by nature, so numbers and booleans there may be converted from their text.
const strict = new Ajv({ coerceTypes: false, useDefaults: false, removeAdditional: false, allErrors: false, strict: false });
const lenient = new Ajv({ coerceTypes: true, useDefaults: true, removeAdditional: false, allErrors: false, strict: false });

export function installValidation(app: FastifyInstance): void {
  app.setValidatorCompiler(({ schema, httpPart }) => {
    const ajv = httpPart === 'body' ? strict : lenient;
    return ajv.compile(schema);
  });
}

/** Path parameters of the routes, each declared once. */
export const IdParams = Type.Object({ id: idText });
export type IdParams = Static<typeof IdParams>;

export const MapIdParams = Type.Object({ mapId: idText });
export type MapIdParams = Static<typeof MapIdParams>;
