import { useState } from 'react';
import { useTranslate } from '../../foundations/i18n';
import { Modal } from '../../foundations/ui';
import { useMapStore } from '../../map/mapStore';
import { shortTitle } from '../menus/shortTitle';
import { DialogFooter } from './DialogFooter';
import { descriptionStyle, pillRowStyle, pillStyle } from './dialogStyles';
import { STRUCTURE_CLASS_OPTIONS, type StructureClassOption } from './options';

export function StructureClassDialog({ nodeId, onClose }: { nodeId: string; onClose(): void }) {
  const t = useTranslate();
  const node = useMapStore((s) => s.nodes[nodeId]);
  const [chosen, setChosen] = useState<StructureClassOption['value']>(() => node?.structureClass ?? '');
  if (!node) return null;

  return (
    <Modal title={t('plan.structureClassTitle', { title: shortTitle(node.title) })} onClose={onClose}>
      <p style={descriptionStyle}>{t('plan.structureClassDescription')}</p>
      <div data-testid="structure-options" style={pillRowStyle}>
        {STRUCTURE_CLASS_OPTIONS.map((o) => (
          <button
            key={o.testId}
            type="button"
            data-testid={o.testId}
            aria-pressed={chosen === o.value}
            style={pillStyle(chosen === o.value, '6px 12px', 13)}
            onClick={() => setChosen(o.value)}
          >
            {t(o.labelKey)}
          </button>
        ))}
      </div>
      <DialogFooter
        confirmTestId="structure-confirm"
        confirmLabel={t('plan.save')}
        onCancel={onClose}
        onConfirm={() => {
          void useMapStore.getState().setStructureClass(nodeId, chosen === '' ? null : chosen);
          onClose();
        }}
      />
    </Modal>
  );
}
