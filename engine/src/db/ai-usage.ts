// One row per provider call: who, which model, what for, how many tokens and how long. Never any text.
import { aiUsage } from '@common/schema';
import type { Tx } from './tx';

export interface UsageRow {
  provider: string;
  model: string;
  operation: string;
  tokensIn?: number;
  tokensOut?: number;
  durationMs: number;
}

export function recordUsage(tx: Tx, row: UsageRow): void {
  tx.insert(aiUsage)
    .values({
      provider: row.provider,
      model: row.model,
      operation: row.operation,
      tokensIn: row.tokensIn ?? null,
      tokensOut: row.tokensOut ?? null,
      durationMs: Math.round(row.durationMs),
    })
    .run();
}
