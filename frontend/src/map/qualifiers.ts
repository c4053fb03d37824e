// Connection qualifiers: the six questions, the relations and free texts.
import { translate } from '../foundations/i18n';

export const QUESTION_QUALIFIERS = ['who', 'what', 'where', 'when', 'how', 'need'] as const;
export const RELATION_QUALIFIERS = ['relates', 'supports', 'refutes', 'causes', 'part-of', 'unverified'] as const;
/** What views that offer a choice of qualifier offer, "relates" preselected. */
export const OFFERED_QUALIFIERS = [...QUESTION_QUALIFIERS, 'relates'] as const;
export const DEFAULT_QUALIFIER = 'relates';

export type QuestionQualifier = (typeof QUESTION_QUALIFIERS)[number];
export type KnownQualifier = QuestionQualifier | (typeof RELATION_QUALIFIERS)[number];

export interface QualifierInfo {
  chip: string;
  hint: string;
  curve: string;
}

/** The catalogue keys of a qualifier's three texts. */
type QualifierKeys = QualifierInfo;

const KNOWN_QUALIFIERS: readonly KnownQualifier[] = [...QUESTION_QUALIFIERS, ...RELATION_QUALIFIERS];

/** Catalogue keys of the texts of each known qualifier: `plan.qualifier.<name>.chip`, `.hint` and `.curve`. */
export const qualifierTexts: Readonly<Record<KnownQualifier, QualifierKeys>> = Object.fromEntries(
  KNOWN_QUALIFIERS.map((q) => [
    q,
    { chip: `plan.qualifier.${q}.chip`, hint: `plan.qualifier.${q}.hint`, curve: `plan.qualifier.${q}.curve` },
  ]),
) as Record<KnownQualifier, QualifierKeys>;

export function isQuestionQualifier(q: unknown): q is QuestionQualifier {
  return typeof q === 'string' && (QUESTION_QUALIFIERS as readonly string[]).includes(q);
}

export function isKnownQualifier(q: unknown): q is KnownQualifier {
  return typeof q === 'string' && Object.prototype.hasOwnProperty.call(qualifierTexts, q);
}

/** Texts of a qualifier in the current language; a free text stands for itself. */
export function qualifierInfo(qualifier: string | null | undefined): QualifierInfo | null {
  if (qualifier == null || qualifier === '') return null;
  if (isKnownQualifier(qualifier)) {
    const keys = qualifierTexts[qualifier];
    return { chip: translate(keys.chip), hint: translate(keys.hint), curve: translate(keys.curve) };
  }
  return { chip: qualifier, hint: translate('plan.qualifier.custom.hint'), curve: qualifier };
}
