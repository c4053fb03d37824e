// The assistant's Markdown, rendered by the page's shared Markdown view; links
// to "#node/<id>" become node buttons where the caller asks for them.
import { MarkdownView, type NodeLinkRenderer } from '../../foundations/MarkdownView';

export interface AssistantMarkdownProps {
  text: string;
  renderNodeLink?: NodeLinkRenderer;
}

export function AssistantMarkdown({ text, renderNodeLink }: AssistantMarkdownProps) {
  return <MarkdownView text={text} renderNodeLink={renderNodeLink} />;
}
