CREATE TABLE `ai_proposals` (
	`id` text PRIMARY KEY NOT NULL,
	`workspace_id` text NOT NULL,
	`map_id` text NOT NULL,
	`type` text NOT NULL,
	`payload` text NOT NULL,
	`status` text DEFAULT 'proposed' NOT NULL,
	`origin` text NOT NULL,
	`expires_at` integer,
	`decided_at` integer,
	`created_at` integer,
	FOREIGN KEY (`workspace_id`) REFERENCES `workspaces`(`id`) ON UPDATE no action ON DELETE cascade,
	FOREIGN KEY (`map_id`) REFERENCES `maps`(`id`) ON UPDATE no action ON DELETE cascade
);
--> statement-breakpoint
CREATE INDEX `ai_proposals_map_status_idx` ON `ai_proposals` (`map_id`,`status`);--> statement-breakpoint
CREATE INDEX `ai_proposals_workspace_status_idx` ON `ai_proposals` (`workspace_id`,`status`);--> statement-breakpoint
CREATE TABLE `ai_usage` (
	`id` text PRIMARY KEY NOT NULL,
	`provider` text NOT NULL,
	`model` text NOT NULL,
	`operation` text NOT NULL,
	`tokens_in` integer,
	`tokens_out` integer,
	`duration_ms` integer,
	`created_at` integer
);
--> statement-breakpoint
CREATE INDEX `ai_usage_created_idx` ON `ai_usage` (`created_at`);--> statement-breakpoint
CREATE TABLE `app_settings` (
	`key` text PRIMARY KEY NOT NULL,
	`value` text,
	`updated_at` integer NOT NULL
);
--> statement-breakpoint
CREATE TABLE `citations` (
	`id` text PRIMARY KEY NOT NULL,
	`node_id` text NOT NULL,
	`source_id` text NOT NULL,
	`map_id` text NOT NULL,
	`quote` text NOT NULL,
	`locator` text,
	`created_at` integer,
	`updated_at` integer,
	FOREIGN KEY (`node_id`) REFERENCES `nodes`(`id`) ON UPDATE no action ON DELETE cascade,
	FOREIGN KEY (`source_id`) REFERENCES `sources`(`id`) ON UPDATE no action ON DELETE cascade,
	FOREIGN KEY (`map_id`) REFERENCES `maps`(`id`) ON UPDATE no action ON DELETE cascade
);
--> statement-breakpoint
CREATE INDEX `citations_node_idx` ON `citations` (`node_id`);--> statement-breakpoint
CREATE INDEX `citations_map_idx` ON `citations` (`map_id`);--> statement-breakpoint
CREATE INDEX `citations_source_idx` ON `citations` (`source_id`);--> statement-breakpoint
CREATE TABLE `connections` (
	`id` text PRIMARY KEY NOT NULL,
	`map_id` text NOT NULL,
	`source_id` text NOT NULL,
	`target_id` text NOT NULL,
	`label` text DEFAULT '' NOT NULL,
	`weight` real,
	`qualifier` text,
	`confidence` real,
	`content_json` text DEFAULT '{}' NOT NULL,
	`style_json` text DEFAULT '{}' NOT NULL,
	`ai_generated` integer DEFAULT false NOT NULL,
	`created_at` integer,
	`updated_at` integer,
	FOREIGN KEY (`map_id`) REFERENCES `maps`(`id`) ON UPDATE no action ON DELETE cascade,
	FOREIGN KEY (`source_id`) REFERENCES `nodes`(`id`) ON UPDATE no action ON DELETE cascade,
	FOREIGN KEY (`target_id`) REFERENCES `nodes`(`id`) ON UPDATE no action ON DELETE cascade
);
--> statement-breakpoint
CREATE TABLE `map_versions` (
	`id` text PRIMARY KEY NOT NULL,
	`map_id` text NOT NULL,
	`snapshot_json` text NOT NULL,
	`label` text,
	`created_at` integer,
	FOREIGN KEY (`map_id`) REFERENCES `maps`(`id`) ON UPDATE no action ON DELETE cascade
);
--> statement-breakpoint
CREATE INDEX `map_versions_map_idx` ON `map_versions` (`map_id`,`created_at`);--> statement-breakpoint
CREATE TABLE `maps` (
	`id` text PRIMARY KEY NOT NULL,
	`workspace_id` text NOT NULL,
	`title` text NOT NULL,
	`layout_mode` text DEFAULT 'spatial' NOT NULL,
	`root_node_id` text,
	`created_at` integer,
	`updated_at` integer,
	FOREIGN KEY (`workspace_id`) REFERENCES `workspaces`(`id`) ON UPDATE no action ON DELETE cascade
);
--> statement-breakpoint
CREATE TABLE `media_assets` (
	`id` text PRIMARY KEY NOT NULL,
	`workspace_id` text NOT NULL,
	`node_id` text,
	`kind` text NOT NULL,
	`title` text,
	`original_filename` text NOT NULL,
	`storage_key` text NOT NULL,
	`mime_type` text,
	`size_bytes` integer,
	`duration_sec` real,
	`checksum` text,
	`status` text DEFAULT 'pending' NOT NULL,
	`transcript_text` text,
	`segments` text,
	`transcript_engine` text,
	`transcript_lang` text DEFAULT 'it',
	`transcribed_at` integer,
	`error` text,
	`created_at` integer,
	FOREIGN KEY (`workspace_id`) REFERENCES `workspaces`(`id`) ON UPDATE no action ON DELETE cascade,
	FOREIGN KEY (`node_id`) REFERENCES `nodes`(`id`) ON UPDATE no action ON DELETE cascade
);
--> statement-breakpoint
CREATE INDEX `media_assets_workspace_idx` ON `media_assets` (`workspace_id`);--> statement-breakpoint
CREATE INDEX `media_assets_node_idx` ON `media_assets` (`node_id`);--> statement-breakpoint
CREATE TABLE `media_embeddings` (
	`id` text PRIMARY KEY NOT NULL,
	`media_id` text NOT NULL,
	`workspace_id` text NOT NULL,
	`embedding` text,
	`model` text DEFAULT 'nomic-embed-text' NOT NULL,
	`content_hash` text NOT NULL,
	`indexed_at` integer,
	FOREIGN KEY (`media_id`) REFERENCES `media_assets`(`id`) ON UPDATE no action ON DELETE cascade,
	FOREIGN KEY (`workspace_id`) REFERENCES `workspaces`(`id`) ON UPDATE no action ON DELETE cascade
);
--> statement-breakpoint
CREATE UNIQUE INDEX `media_embeddings_media_id_unique` ON `media_embeddings` (`media_id`);--> statement-breakpoint
CREATE INDEX `media_embeddings_workspace_idx` ON `media_embeddings` (`workspace_id`);--> statement-breakpoint
CREATE TABLE `node_embeddings` (
	`id` text PRIMARY KEY NOT NULL,
	`node_id` text NOT NULL,
	`map_id` text NOT NULL,
	`workspace_id` text NOT NULL,
	`embedding` text,
	`model` text DEFAULT 'nomic-embed-text' NOT NULL,
	`content_hash` text NOT NULL,
	`indexed_at` integer,
	FOREIGN KEY (`node_id`) REFERENCES `nodes`(`id`) ON UPDATE no action ON DELETE cascade,
	FOREIGN KEY (`map_id`) REFERENCES `maps`(`id`) ON UPDATE no action ON DELETE cascade,
	FOREIGN KEY (`workspace_id`) REFERENCES `workspaces`(`id`) ON UPDATE no action ON DELETE cascade
);
--> statement-breakpoint
CREATE UNIQUE INDEX `node_embeddings_node_id_unique` ON `node_embeddings` (`node_id`);--> statement-breakpoint
CREATE INDEX `node_embeddings_workspace_idx` ON `node_embeddings` (`workspace_id`);--> statement-breakpoint
CREATE INDEX `node_embeddings_map_idx` ON `node_embeddings` (`map_id`);--> statement-breakpoint
CREATE TABLE `nodes` (
	`id` text PRIMARY KEY NOT NULL,
	`map_id` text NOT NULL,
	`type` text DEFAULT 'node' NOT NULL,
	`entity_type` text,
	`title` text NOT NULL,
	`content_json` text DEFAULT '{}' NOT NULL,
	`metadata` text DEFAULT '{}' NOT NULL,
	`position_x` real DEFAULT 0 NOT NULL,
	`position_y` real DEFAULT 0 NOT NULL,
	`parent_id` text,
	`sibling_index` integer,
	`structure_class` text,
	`branch_color` text,
	`style_json` text DEFAULT '{}' NOT NULL,
	`collapsed` integer DEFAULT false NOT NULL,
	`created_at` integer,
	`updated_at` integer,
	FOREIGN KEY (`map_id`) REFERENCES `maps`(`id`) ON UPDATE no action ON DELETE cascade,
	FOREIGN KEY (`parent_id`) REFERENCES `nodes`(`id`) ON UPDATE no action ON DELETE set null
);
--> statement-breakpoint
CREATE TABLE `source_embeddings` (
	`id` text PRIMARY KEY NOT NULL,
	`source_id` text NOT NULL,
	`workspace_id` text NOT NULL,
	`embedding` text,
	`model` text DEFAULT 'nomic-embed-text' NOT NULL,
	`content_hash` text NOT NULL,
	`indexed_at` integer,
	FOREIGN KEY (`source_id`) REFERENCES `sources`(`id`) ON UPDATE no action ON DELETE cascade,
	FOREIGN KEY (`workspace_id`) REFERENCES `workspaces`(`id`) ON UPDATE no action ON DELETE cascade
);
--> statement-breakpoint
CREATE UNIQUE INDEX `source_embeddings_source_id_unique` ON `source_embeddings` (`source_id`);--> statement-breakpoint
CREATE INDEX `source_embeddings_workspace_idx` ON `source_embeddings` (`workspace_id`);--> statement-breakpoint
CREATE TABLE `sources` (
	`id` text PRIMARY KEY NOT NULL,
	`workspace_id` text NOT NULL,
	`url` text NOT NULL,
	`title` text DEFAULT '' NOT NULL,
	`snapshot_text` text,
	`snapshot_hash` text,
	`fetched_at` integer,
	`extractor` text,
	`created_at` integer,
	FOREIGN KEY (`workspace_id`) REFERENCES `workspaces`(`id`) ON UPDATE no action ON DELETE cascade
);
--> statement-breakpoint
CREATE INDEX `sources_workspace_idx` ON `sources` (`workspace_id`);--> statement-breakpoint
CREATE UNIQUE INDEX `sources_workspace_url_key` ON `sources` (`workspace_id`,`url`);--> statement-breakpoint
CREATE TABLE `sync_bases` (
	`map_id` text NOT NULL,
	`storage` text NOT NULL,
	`snapshot_json` text NOT NULL,
	`synced_at` integer,
	PRIMARY KEY(`map_id`, `storage`),
	FOREIGN KEY (`map_id`) REFERENCES `maps`(`id`) ON UPDATE no action ON DELETE cascade
);
--> statement-breakpoint
CREATE TABLE `workspaces` (
	`id` text PRIMARY KEY NOT NULL,
	`name` text NOT NULL,
	`embed_config` text,
	`search_config` text,
	`source_retention_days` integer,
	`created_at` integer
);
