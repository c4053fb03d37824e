// The choices the node dialogs offer.
import type { StructureClass } from '@common/records';

/** Suggestions only: any text is accepted as an entity type. */
export const ENTITY_TYPE_SUGGESTIONS: readonly string[] = [
  'paper',
  'person',
  'event',
  'url',
  'note',
  'concept',
  'place',
  'organization',
];

export interface StructureClassOption {
  /** The empty value stands for no structure class. */
  value: StructureClass | '';
  testId: string;
  labelKey: string;
}

export const STRUCTURE_CLASS_OPTIONS: readonly StructureClassOption[] = [
  { value: '', testId: 'structure-opt-default', labelKey: 'plan.structureClassDefault' },
  { value: 'logic.right', testId: 'structure-opt-logic-right', labelKey: 'plan.structureClassLogicRight' },
  { value: 'map', testId: 'structure-opt-map', labelKey: 'plan.structureClassMap' },
];
