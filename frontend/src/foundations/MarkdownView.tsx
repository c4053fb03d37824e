import { createElement, memo, useMemo, type CSSProperties, type ReactNode } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { safeExternalUrl } from './api';

// Raw HTML in the text is shown as the text it is (no raw-HTML plugin), and only http and https addresses
// survive as links or images: anything else (javascript:, data:, file:) is dropped from the element.
function urlTransform(url: string): string | null {
  return safeExternalUrl(url);
}

const NODE_LINK = '#node/';

// Links to a node of the open map ("#node/<id>"), kept only where the caller turns them into buttons.
function urlTransformWithNodes(url: string): string | null {
  return url.startsWith(NODE_LINK) ? url : safeExternalUrl(url);
}

function externalLink({ href, children }: { href?: string; children?: ReactNode }) {
  return href ? (
    <a href={href} target="_blank" rel="noreferrer noopener">
      {children}
    </a>
  ) : (
    <span>{children}</span>
  );
}

const components: Components = { a: externalLink };

export type NodeLinkRenderer = (nodeId: string, children: ReactNode) => ReactNode;

function withNodeLinks(renderNodeLink: NodeLinkRenderer): Components {
  return {
    a: ({ href, children }) => {
      if (href?.startsWith(NODE_LINK)) {
        let id: string;
        try {
          id = decodeURIComponent(href.slice(NODE_LINK.length));
        } catch {
          return <span>{children}</span>;
        }
        return <>{renderNodeLink(id, children)}</>;
      }
      return externalLink({ href, children });
    },
  };
}

/** Where a heading of the text (depth 1–6) is shown: a heading level 1–6, or null for a bold paragraph. */
export type HeadingLevel = (depth: number) => number | null;

const HEADING_DEPTHS = [1, 2, 3, 4, 5, 6] as const;

function withHeadingLevels(base: Components, headingLevel: HeadingLevel): Components {
  const out: Components = { ...base };
  for (const depth of HEADING_DEPTHS) {
    const level = headingLevel(depth);
    out[`h${depth}`] = ({ children }) =>
      level === null ? (
        <p>
          <strong>{children}</strong>
        </p>
      ) : (
        createElement(`h${level}`, null, children)
      );
  }
  return out;
}

/** Markdown written by the user or an assistant, rendered safely; parsed again only when its props change. */
export const MarkdownView = memo(function MarkdownView({
  text,
  className,
  style,
  testId,
  renderNodeLink,
  headingLevel,
}: {
  text: string;
  className?: string;
  style?: CSSProperties;
  testId?: string;
  /** Turns "#node/<id>" links into the caller's own element; without it they are dropped like any unsafe link. */
  renderNodeLink?: NodeLinkRenderer;
  /** Headings of the text placed below the caller's own (unchanged without it). */
  headingLevel?: HeadingLevel;
}) {
  const shown = useMemo(() => {
    const links = renderNodeLink ? withNodeLinks(renderNodeLink) : components;
    return headingLevel ? withHeadingLevels(links, headingLevel) : links;
  }, [renderNodeLink, headingLevel]);
  return (
    <div className={className} style={style} data-testid={testId}>
      <Markdown
        remarkPlugins={[remarkGfm]}
        urlTransform={renderNodeLink ? urlTransformWithNodes : urlTransform}
        components={shown}
      >
        {text}
      </Markdown>
    </div>
  );
});
