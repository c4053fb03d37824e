import { useState } from 'react';
import { useTranslate } from '../../foundations/i18n';
import { Modal } from '../../foundations/ui';
import { useMapStore } from '../../map/mapStore';
import { shortTitle } from '../menus/shortTitle';
import { DialogFooter } from './DialogFooter';
import { descriptionStyle, textInputStyle } from './dialogStyles';
import { ENTITY_TYPE_SUGGESTIONS } from './options';

export function EntityTypeDialog({ nodeId, onClose }: { nodeId: string; onClose(): void }) {
  const t = useTranslate();
  const node = useMapStore((s) => s.nodes[nodeId]);
  const [text, setText] = useState(() => node?.entityType ?? '');
  if (!node) return null;

  const save = () => {
    const value = text.trim();
    void useMapStore.getState().setEntityType(nodeId, value === '' ? null : value);
    onClose();
  };
  return (
    <Modal title={t('plan.entityTypeTitle', { title: shortTitle(node.title) })} onClose={onClose}>
      <p style={descriptionStyle}>{t('plan.entityTypeDescription')}</p>
      <input
        type="text"
        data-testid="entity-type-input"
        autoFocus
        list="entity-suggestions"
        style={textInputStyle}
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            save();
          }
        }}
      />
      <datalist id="entity-suggestions">
        {ENTITY_TYPE_SUGGESTIONS.map((s) => (
          <option key={s} value={s} />
        ))}
      </datalist>
      <DialogFooter confirmTestId="entity-type-confirm" confirmLabel={t('plan.save')} onCancel={onClose} onConfirm={save} />
    </Modal>
  );
}
