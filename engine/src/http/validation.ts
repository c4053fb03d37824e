import Ajv from 'ajv';
import type { FastifyInstance } from 'fastify';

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

// Schema pieces shared by the routes.
export const idParam = {
  type: 'object',
  required: ['id'],
  properties: { id: { type: 'string', minLength: 1, maxLength: 200 } },
} as const;

export { finiteNumber, idText, jsonObject } from '@common/bodies';
