import { Type, type Static } from '@sinclair/typebox';
import { attachmentDisposition } from '@common/downloadName';
import { reading } from '../db/tx';
import { mapDetail, mapRow } from '../db/maps';
import { mapCitations } from '../db/citations';
import { MapIdParams } from '../http/validation';
import { exportInput } from '../services/document/export-input';
import { documentJson } from '../services/document/json';
import type { RoutePlugin } from './context';

const ExportQuery = Type.Object({
  format: Type.Union([Type.Literal('md'), Type.Literal('json'), Type.Literal('pdf')]),
  lang: Type.Union([Type.Literal('it'), Type.Literal('en')], { default: 'it' }),
});
type ExportQuery = Static<typeof ExportQuery>;

const CONTENT_TYPES: Record<ExportQuery['format'], string> = {
  md: 'text/markdown; charset=utf-8',
  json: 'application/json; charset=utf-8',
  pdf: 'application/pdf',
};

export const exportRoutes: RoutePlugin = async (app, { db }) => {
  app.get<{ Params: MapIdParams }>('/map/:mapId/citations', { schema: { params: MapIdParams } }, async (request) => {
    const citations = reading(db, (tx) => {
      mapRow(tx, request.params.mapId);
      return mapCitations(tx, request.params.mapId);
    });
    return { citations };
  });

  app.get<{ Params: MapIdParams; Querystring: ExportQuery }>(
    '/map/:mapId',
    { schema: { params: MapIdParams, querystring: ExportQuery } },
    async (request, reply) => {
      const { format, lang } = request.query;
      const input = reading(db, (tx) => {
        const detail = mapDetail(tx, request.params.mapId);
        return exportInput(detail, mapCitations(tx, request.params.mapId), lang);
      });
      // The PDF writer and the Markdown writer (with its parser) load with the first export of their kind.
      const body =
        format === 'pdf'
          ? await (await import('../services/document/pdf')).documentPdf(input)
          : format === 'json'
            ? documentJson(input)
            : await (await import('../services/document/markdown')).documentMarkdown(input);
      return reply
        .header('content-type', CONTENT_TYPES[format])
        .header('content-disposition', attachmentDisposition(input.map.title, format))
        .send(body);
    },
  );
};
