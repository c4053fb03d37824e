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

interface QualifierKeys {
  chip: string;
  hint: string;
  curve: string;
}

/** Catalogue keys of the texts of each known qualifier. */
export const qualifierTexts: Readonly<Record<KnownQualifier, QualifierKeys>> = {
  who: { chip: 'plan.qualifier.who.chip', hint: 'plan.qualifier.who.hint', curve: 'plan.qualifier.who.curve' },
  what: { chip: 'plan.qualifier.what.chip', hint: 'plan.qualifier.what.hint', curve: 'plan.qualifier.what.curve' },
  where: { chip: 'plan.qualifier.where.chip', hint: 'plan.qualifier.where.hint', curve: 'plan.qualifier.where.curve' },
  when: { chip: 'plan.qualifier.when.chip', hint: 'plan.qualifier.when.hint', curve: 'plan.qualifier.when.curve' },
  how: { chip: 'plan.qualifier.how.chip', hint: 'plan.qualifier.how.hint', curve: 'plan.qualifier.how.curve' },
  need: { chip: 'plan.qualifier.need.chip', hint: 'plan.qualifier.need.hint', curve: 'plan.qualifier.need.curve' },
  relates: {
    chip: 'plan.qualifier.relates.chip',
    hint: 'plan.qualifier.relates.hint',
    curve: 'plan.qualifier.relates.curve',
  },
  supports: {
    chip: 'plan.qualifier.supports.chip',
    hint: 'plan.qualifier.supports.hint',
    curve: 'plan.qualifier.supports.curve',
  },
  refutes: {
    chip: 'plan.qualifier.refutes.chip',
    hint: 'plan.qualifier.refutes.hint',
    curve: 'plan.qualifier.refutes.curve',
  },
  causes: {
    chip: 'plan.qualifier.causes.chip',
    hint: 'plan.qualifier.causes.hint',
    curve: 'plan.qualifier.causes.curve',
  },
  'part-of': {
    chip: 'plan.qualifier.part-of.chip',
    hint: 'plan.qualifier.part-of.hint',
    curve: 'plan.qualifier.part-of.curve',
  },
  unverified: {
    chip: 'plan.qualifier.unverified.chip',
    hint: 'plan.qualifier.unverified.hint',
    curve: 'plan.qualifier.unverified.curve',
  },
};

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
