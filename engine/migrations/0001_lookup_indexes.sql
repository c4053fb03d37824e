-- Lookup indexes the engine's queries and foreign-key actions need on large maps (loading a map, deleting
-- a node or a whole map); they add no rule to the tables.
CREATE INDEX IF NOT EXISTS `nodes_map_idx` ON `nodes` (`map_id`);--> statement-breakpoint
CREATE INDEX IF NOT EXISTS `nodes_parent_idx` ON `nodes` (`parent_id`);--> statement-breakpoint
CREATE INDEX IF NOT EXISTS `connections_map_idx` ON `connections` (`map_id`);--> statement-breakpoint
CREATE INDEX IF NOT EXISTS `connections_source_idx` ON `connections` (`source_id`);--> statement-breakpoint
CREATE INDEX IF NOT EXISTS `connections_target_idx` ON `connections` (`target_id`);
