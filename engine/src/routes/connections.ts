import { ConnectionCreateBody } from '@common/bodies';
import { createConnection, deleteConnection } from '../db/connections';
import { writing } from '../db/tx';
import { IdParams } from '../http/validation';
import type { RoutePlugin } from './context';

export const connectionRoutes: RoutePlugin = async (app, { db }) => {
  app.post<{ Body: ConnectionCreateBody }>('', { schema: { body: ConnectionCreateBody } }, async (request) => ({
    connection: writing(db, (tx) => createConnection(tx, request.body)),
  }));

  app.delete<{ Params: IdParams }>('/:id', { schema: { params: IdParams } }, async (request) => {
    writing(db, (tx) => deleteConnection(tx, request.params.id));
    return { ok: true, id: request.params.id };
  });
};
