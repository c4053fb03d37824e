// The writing client of the engine: the map's citations and the document downloads.
import type { CitationRecord } from '@common/document';
import { downloadFile, writingRequest, type SaveOutcome } from '../foundations/api';
import { translate, languageStore } from '../foundations/i18n';

export type ExportFormat = 'md' | 'json' | 'pdf';
export const EXPORT_FORMATS: readonly ExportFormat[] = ['md', 'json', 'pdf'];

export function exportFormatLabel(format: ExportFormat): string {
  return format === 'md' ? 'Markdown' : format.toUpperCase();
}

export const exportApi = {
  async mapCitations(mapId: string): Promise<CitationRecord[]> {
    const reply = await writingRequest<{ citations: CitationRecord[] }>('GET', `/export/map/${encodeURIComponent(mapId)}/citations`);
    return reply.citations ?? [];
  },

  /** Saves the document in a format; resolves to how the saving ended. */
  downloadExport(mapId: string, format: ExportFormat, defaultName?: string): Promise<SaveOutcome> {
    const lang = languageStore.getState().lang === 'en' ? 'en' : 'it';
    return downloadFile({
      path: `/export/map/${encodeURIComponent(mapId)}?format=${format}&lang=${lang}`,
      defaultName: defaultName || 'mappa',
      extension: format,
      failure: (response) => new Error(translate('writing.exportFailed', { status: response.status })),
    });
  },
};
