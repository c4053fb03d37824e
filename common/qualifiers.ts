// The connection qualifiers both programs know: the six questions and the six relations. Any other text
// is a free qualifier that stands for itself.

export const QUESTION_QUALIFIERS = ['who', 'what', 'where', 'when', 'how', 'need'] as const;
export const RELATION_QUALIFIERS = ['relates', 'supports', 'refutes', 'causes', 'part-of', 'unverified'] as const;
export const KNOWN_QUALIFIERS = [...QUESTION_QUALIFIERS, ...RELATION_QUALIFIERS] as const;

export type QuestionQualifier = (typeof QUESTION_QUALIFIERS)[number];
export type KnownQualifier = (typeof KNOWN_QUALIFIERS)[number];

export function isQuestionQualifier(q: unknown): q is QuestionQualifier {
  return typeof q === 'string' && (QUESTION_QUALIFIERS as readonly string[]).includes(q);
}

export function isKnownQualifier(q: unknown): q is KnownQualifier {
  return typeof q === 'string' && (KNOWN_QUALIFIERS as readonly string[]).includes(q);
}
