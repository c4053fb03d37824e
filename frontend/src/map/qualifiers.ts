// Connection qualifiers: the six questions, the relations and free texts.
import { translate } from '../foundations/i18n';
import { isKnownQualifier, KNOWN_QUALIFIERS, QUESTION_QUALIFIERS, type KnownQualifier } from '@common/qualifiers';

export { isKnownQualifier, isQuestionQualifier, QUESTION_QUALIFIERS, RELATION_QUALIFIERS } from '@common/qualifiers';
export type { KnownQualifier, QuestionQualifier } from '@common/qualifiers';

/** What views that offer a choice of qualifier offer, "relates" preselected. */
export const OFFERED_QUALIFIERS = [...QUESTION_QUALIFIERS, 'relates'] as const;
export const DEFAULT_QUALIFIER = 'relates';

export interface QualifierInfo {
  chip: string;
  hint: string;
  curve: string;
}

/** The catalogue keys of a qualifier's three texts. */
type QualifierKeys = QualifierInfo;

/** Catalogue keys of the texts of each known qualifier: `plan.qualifier.<name>.chip`, `.hint` and `.curve`. */
export const qualifierTexts: Readonly<Record<KnownQualifier, QualifierKeys>> = Object.fromEntries(
  KNOWN_QUALIFIERS.map((q) => [
    q,
    { chip: `plan.qualifier.${q}.chip`, hint: `plan.qualifier.${q}.hint`, curve: `plan.qualifier.${q}.curve` },
  ]),
) as Record<KnownQualifier, QualifierKeys>;

/** Texts of a qualifier in the current language; a free text stands for itself. */
export function qualifierInfo(qualifier: string | null | undefined): QualifierInfo | null {
  if (qualifier == null || qualifier === '') return null;
  if (isKnownQualifier(qualifier)) {
    const keys = qualifierTexts[qualifier];
    return { chip: translate(keys.chip), hint: translate(keys.hint), curve: translate(keys.curve) };
  }
  return { chip: qualifier, hint: translate('plan.qualifier.custom.hint'), curve: qualifier };
}
