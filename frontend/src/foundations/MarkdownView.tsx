import { memo, type CSSProperties } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { safeExternalUrl } from './api';

// Raw HTML in the text is shown as the text it is (no raw-HTML plugin), and only http and https addresses
// survive as links or images: anything else (javascript:, data:, file:) is dropped from the element.
function urlTransform(url: string): string | null {
  return safeExternalUrl(url);
}

const components: Components = {
  a: ({ href, children }) =>
    href ? (
      <a href={href} target="_blank" rel="noreferrer noopener">
        {children}
      </a>
    ) : (
      <span>{children}</span>
    ),
};

/** Markdown written by the user or an assistant, rendered safely; parsed again only when its text changes. */
export const MarkdownView = memo(function MarkdownView({
  text,
  className,
  style,
  testId,
}: {
  text: string;
  className?: string;
  style?: CSSProperties;
  testId?: string;
}) {
  return (
    <div className={className} style={style} data-testid={testId}>
      <Markdown remarkPlugins={[remarkGfm]} urlTransform={urlTransform} components={components}>
        {text}
      </Markdown>
    </div>
  );
});
