// The document as a Markdown file: the title, every section with its heading and footnote references, the
// node's Markdown closed off within its section, the notes as quotations, then the footnote definitions and
// the bibliography.
import { contentMarkdown, contentNotes } from '@common/content';
import { footnoteList, footnoteParts, oneLine, type ExportInput } from './export-input';
import { sectionMarkdown } from './section-markdown';
import { slicer } from './slices';

/** Text that Markdown must print as it is (titles, notes, quotes): its punctuation escaped. */
export function escapeMarkdown(text: string): string {
  return text.replace(/[\\`*_[\]<>#|~&!]/g, '\\$&');
}

/** An address as an autolink when it is http or https and fits one; otherwise as escaped text. */
function markdownUrl(url: string): string {
  return /^https?:\/\/[^\s<>]+$/i.test(url) ? `<${url}>` : escapeMarkdown(url);
}

function quoted(text: string): string {
  return text
    .split(/\r?\n/)
    .map((line) => (line === '' ? '>' : `> ${line}`))
    .join('\n');
}

export async function documentMarkdown(input: ExportInput): Promise<string> {
  const { map, document, words } = input;
  const out: string[] = [`# ${escapeMarkdown(oneLine(map.title))}`, ''];
  const pause = slicer();
  for (const [index, section] of document.sections.entries()) {
    const title = escapeMarkdown(oneLine(section.node.title)) || '\\-';
    const refs = section.footnotes.map((n) => `[^${n}]`).join('');
    out.push(section.level !== null ? `${'#'.repeat(section.level)} ${title}${refs}` : `**${title}**${refs}`, '');
    const markdown = contentMarkdown(section.node.contentJson);
    const notes = contentNotes(section.node.contentJson);
    const body = markdown.trim() === '' ? '' : sectionMarkdown(markdown, section.level, `s${index + 1}-`);
    if (body !== '') out.push(body, '');
    for (const note of notes) out.push(quoted(`**${escapeMarkdown(words.noteLabel)}** — ${escapeMarkdown(note)}`), '');
    await pause();
  }
  if (document.footnotes.length > 0) {
    out.push(`## ${escapeMarkdown(words.notesTitle)}`, '');
    for (const footnote of document.footnotes) {
      const { lead, title, url } = footnoteParts(footnote, words);
      out.push(`[^${footnote.number}]: ${escapeMarkdown(lead)}${escapeMarkdown(title)}, ${markdownUrl(url)}`, '');
    }
  }
  if (document.bibliography.length > 0) {
    out.push(`## ${escapeMarkdown(words.bibliography)}`, '');
    for (const entry of document.bibliography) {
      const cited = escapeMarkdown(`${words.citedIn} ${footnoteList(entry.footnotes)}`);
      out.push(`- ${escapeMarkdown(oneLine(entry.title))} — ${markdownUrl(oneLine(entry.url))} — ${cited}`);
    }
    out.push('');
  }
  return out.join('\n');
}
