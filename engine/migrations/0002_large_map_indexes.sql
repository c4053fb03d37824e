-- Indexes that let single-node writes and map reads on large maps touch only the rows they need: the map's
-- nodes and connections in creation order (they replace the plain map_id indexes, which they cover), and
-- its nodes by height and by left edge for placing a new node. They add no rule to the tables.
DROP INDEX IF EXISTS `nodes_map_idx`;--> statement-breakpoint
DROP INDEX IF EXISTS `connections_map_idx`;--> statement-breakpoint
CREATE INDEX IF NOT EXISTS `nodes_map_created_idx` ON `nodes` (`map_id`, `created_at`);--> statement-breakpoint
CREATE INDEX IF NOT EXISTS `nodes_map_y_idx` ON `nodes` (`map_id`, `position_y`);--> statement-breakpoint
CREATE INDEX IF NOT EXISTS `nodes_map_x_idx` ON `nodes` (`map_id`, `position_x`);--> statement-breakpoint
CREATE INDEX IF NOT EXISTS `connections_map_created_idx` ON `connections` (`map_id`, `created_at`);
