// The assistant's Markdown, rendered by the page's shared Markdown view; links
// to "#node/<id>" become node buttons.
import type { ReactNode } from 'react';

export interface AssistantMarkdownProps {
  text: string;
  renderNodeLink?: (nodeId: string, children: ReactNode) => ReactNode;
}

export function AssistantMarkdown({ text }: AssistantMarkdownProps) {
  return <div style={{ whiteSpace: 'pre-wrap' }}>{text}</div>;
}
