// The assistant's question and the stream that answers it, declared once for the engine and the page.
import { Type, type Static } from '@sinclair/typebox';
import { idText } from './bodies';

const oneOf = <T extends string>(values: readonly T[]) => Type.Unsafe<T>({ type: 'string', enum: [...values] });

export const MAP_SCOPES = ['titles', 'titles+content'] as const;
export type MapScope = (typeof MAP_SCOPES)[number];

/** What the user agreed to share about the open map. */
export const MapContextBody = Type.Object(
  {
    mapId: idText,
    include: oneOf<MapScope>(MAP_SCOPES),
    confirmed: Type.Boolean(),
    focusNodeId: Type.Optional(idText),
    cosmoSummary: Type.Optional(Type.String({ maxLength: 8000 })),
  },
  { additionalProperties: false },
);
export type MapContextBody = Static<typeof MapContextBody>;

export const HistoryMessage = Type.Object({
  role: oneOf<'user' | 'assistant'>(['user', 'assistant']),
  content: Type.String({ maxLength: 200_000 }),
});
export type HistoryMessage = Static<typeof HistoryMessage>;

/** POST /api/ai/qa. Fields without a value are left out; the settings tester sends only the first few. */
export const AssistantRequest = Type.Object(
  {
    lang: Type.Optional(oneOf<'it' | 'en'>(['it', 'en'])),
    provider: Type.String({ minLength: 1, maxLength: 100 }),
    model: Type.String({ minLength: 1, maxLength: 300 }),
    question: Type.String({ minLength: 1, maxLength: 20_000 }),
    draft: Type.Optional(Type.Boolean()),
    webSearchQuery: Type.Optional(Type.String({ minLength: 2, maxLength: 400 })),
    webSearchDeep: Type.Optional(Type.Boolean()),
    mapContext: Type.Optional(MapContextBody),
    documentSummary: Type.Optional(Type.String({ maxLength: 20_000 })),
    history: Type.Optional(Type.Array(HistoryMessage, { maxItems: 400 })),
  },
  { additionalProperties: false },
);
export type AssistantRequest = Static<typeof AssistantRequest>;

/** POST /api/ai/probe-tools. The key is used for this one request and kept nowhere. */
export const ToolProbeBody = Type.Object(
  {
    provider: Type.String({ minLength: 1, maxLength: 100 }),
    model: Type.String({ maxLength: 300 }),
    apiKey: Type.Optional(Type.String({ maxLength: 1000 })),
  },
  { additionalProperties: false },
);
export type ToolProbeBody = Static<typeof ToolProbeBody>;

export const STREAM_EVENT_TYPES = ['delta', 'tool', 'source', 'proposal', 'warning', 'outline', 'done', 'error'] as const;
export type StreamEventType = (typeof STREAM_EVENT_TYPES)[number];

export const PROPOSAL_TYPES = ['node', 'move', 'rename', 'delete', 'link', 'content', 'citation'] as const;
export type ProposalType = (typeof PROPOSAL_TYPES)[number];

const eventOf = <T extends string, P extends Parameters<typeof Type.Object>[0]>(type: T, fields: P) =>
  Type.Object({ type: Type.Literal(type), ...fields });

export const DeltaEvent = eventOf('delta', { text: Type.String() });
export const ToolEvent = eventOf('tool', { name: Type.String(), args: Type.Optional(Type.Object({ q: Type.Optional(Type.String()) })) });
export const SourceEvent = eventOf('source', { url: Type.String({ minLength: 1 }), title: Type.Optional(Type.String()) });
/** A proposal carries the fields of its type (node, move, rename, delete, link, content, citation) beside these. */
export const ProposalEvent = Type.Intersect([
  eventOf('proposal', { proposalType: Type.String(), step: Type.Number(), note: Type.Optional(Type.String()) }),
  Type.Record(Type.String(), Type.Unknown()),
]);
export const WarningEvent = eventOf('warning', { message: Type.String({ minLength: 1 }), step: Type.Number(), code: Type.String() });
export const OutlineEvent = eventOf('outline', { refs: Type.Record(Type.String(), Type.String()) });
export const DoneEvent = eventOf('done', {});
export const ErrorEvent = eventOf('error', {
  code: Type.String(),
  message: Type.String(),
  provider: Type.Optional(Type.String()),
  apiKeyEnv: Type.Optional(Type.String()),
});

/** One event of the answer stream, discriminated by `type`. */
export const StreamEvent = Type.Union([DeltaEvent, ToolEvent, SourceEvent, ProposalEvent, WarningEvent, OutlineEvent, DoneEvent, ErrorEvent]);
export type StreamEvent = Static<typeof StreamEvent>;

/** Outline references the page reads: "#" and one to three digits. */
export const OUTLINE_REF = /^#[0-9]{1,3}$/;
export const MAX_OUTLINE_REFS = 999;
