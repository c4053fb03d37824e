// Text limits of node and connection fields: the request bodies check them, and code that takes texts from
// elsewhere (imports) fits its texts to them without loading the bodies' schemas.
export const TEXT_LIMITS = {
  mapTitle: 2000,
  nodeTitle: 10000,
  entityType: 200,
  nodeType: 40,
  connectionLabel: 2000,
  qualifier: 200,
  /** A node's Markdown text (contentJson.markdown). */
  markdown: 1_000_000,
  /** Each of a node's notes (contentJson.notes). */
  note: 10000,
} as const;
