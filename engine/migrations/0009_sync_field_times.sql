CREATE TABLE `sync_applying` (
	`id` integer PRIMARY KEY NOT NULL
);
--> statement-breakpoint
CREATE TABLE `sync_field_times` (
	`record_id` text NOT NULL,
	`field` text NOT NULL,
	`changed_at` integer NOT NULL,
	PRIMARY KEY(`record_id`, `field`)
);

-- A user's edits are stamped per field, by the database itself, so that no write path is missed, and so is a deletion
-- (the field '@deleted'); a sync writing a merged map holds a row in sync_applying meanwhile, and its writes are not the user's.
--> statement-breakpoint
CREATE TRIGGER `maps_field_times` AFTER UPDATE ON `maps`
WHEN NOT EXISTS (SELECT 1 FROM `sync_applying`)
BEGIN
  INSERT INTO `sync_field_times` (`record_id`, `field`, `changed_at`)
  SELECT NEW.`id`, `changed`.`field`, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER) FROM (
    SELECT 'title' AS `field` WHERE OLD.`title` IS NOT NEW.`title`
    UNION ALL SELECT 'layoutMode' AS `field` WHERE OLD.`layout_mode` IS NOT NEW.`layout_mode`
    UNION ALL SELECT 'rootNodeId' AS `field` WHERE OLD.`root_node_id` IS NOT NEW.`root_node_id`
  ) AS `changed` WHERE true
  ON CONFLICT (`record_id`, `field`) DO UPDATE SET `changed_at` = excluded.`changed_at`;
END;
--> statement-breakpoint
CREATE TRIGGER `maps_field_times_gone` AFTER DELETE ON `maps`
BEGIN
  DELETE FROM `sync_field_times` WHERE `record_id` = OLD.`id`;
  INSERT INTO `sync_field_times` (`record_id`, `field`, `changed_at`)
  SELECT OLD.`id`, '@deleted', CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER) WHERE NOT EXISTS (SELECT 1 FROM `sync_applying`);
END;
--> statement-breakpoint
CREATE TRIGGER `nodes_field_times` AFTER UPDATE ON `nodes`
WHEN NOT EXISTS (SELECT 1 FROM `sync_applying`)
BEGIN
  INSERT INTO `sync_field_times` (`record_id`, `field`, `changed_at`)
  SELECT NEW.`id`, `changed`.`field`, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER) FROM (
    SELECT 'type' AS `field` WHERE OLD.`type` IS NOT NEW.`type`
    UNION ALL SELECT 'entityType' AS `field` WHERE OLD.`entity_type` IS NOT NEW.`entity_type`
    UNION ALL SELECT 'title' AS `field` WHERE OLD.`title` IS NOT NEW.`title`
    UNION ALL SELECT 'content' AS `field` WHERE CASE WHEN json_valid(OLD.`content_json`) THEN json_remove(OLD.`content_json`, '$.markdown', '$.notes') ELSE OLD.`content_json` END IS NOT CASE WHEN json_valid(NEW.`content_json`) THEN json_remove(NEW.`content_json`, '$.markdown', '$.notes') ELSE NEW.`content_json` END
    UNION ALL SELECT 'markdown' AS `field` WHERE CASE WHEN json_valid(OLD.`content_json`) THEN coalesce(json_extract(OLD.`content_json`, '$.markdown'), '') END IS NOT CASE WHEN json_valid(NEW.`content_json`) THEN coalesce(json_extract(NEW.`content_json`, '$.markdown'), '') END
    UNION ALL SELECT 'notes' AS `field` WHERE CASE WHEN json_valid(OLD.`content_json`) THEN coalesce(json_extract(OLD.`content_json`, '$.notes'), '[]') END IS NOT CASE WHEN json_valid(NEW.`content_json`) THEN coalesce(json_extract(NEW.`content_json`, '$.notes'), '[]') END
    UNION ALL SELECT 'metadata' AS `field` WHERE OLD.`metadata` IS NOT NEW.`metadata`
    UNION ALL SELECT 'parent' AS `field` WHERE OLD.`parent_id` IS NOT NEW.`parent_id` OR OLD.`sibling_index` IS NOT NEW.`sibling_index`
    UNION ALL SELECT 'position' AS `field` WHERE OLD.`position_x` IS NOT NEW.`position_x` OR OLD.`position_y` IS NOT NEW.`position_y`
    UNION ALL SELECT 'structureClass' AS `field` WHERE OLD.`structure_class` IS NOT NEW.`structure_class`
    UNION ALL SELECT 'branchColor' AS `field` WHERE OLD.`branch_color` IS NOT NEW.`branch_color`
    UNION ALL SELECT 'styleJson' AS `field` WHERE OLD.`style_json` IS NOT NEW.`style_json`
    UNION ALL SELECT 'collapsed' AS `field` WHERE OLD.`collapsed` IS NOT NEW.`collapsed`
  ) AS `changed` WHERE true
  ON CONFLICT (`record_id`, `field`) DO UPDATE SET `changed_at` = excluded.`changed_at`;
END;
--> statement-breakpoint
CREATE TRIGGER `nodes_field_times_gone` AFTER DELETE ON `nodes`
BEGIN
  DELETE FROM `sync_field_times` WHERE `record_id` = OLD.`id`;
  INSERT INTO `sync_field_times` (`record_id`, `field`, `changed_at`)
  SELECT OLD.`id`, '@deleted', CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER) WHERE NOT EXISTS (SELECT 1 FROM `sync_applying`);
END;
--> statement-breakpoint
CREATE TRIGGER `connections_field_times` AFTER UPDATE ON `connections`
WHEN NOT EXISTS (SELECT 1 FROM `sync_applying`)
BEGIN
  INSERT INTO `sync_field_times` (`record_id`, `field`, `changed_at`)
  SELECT NEW.`id`, `changed`.`field`, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER) FROM (
    SELECT 'ends' AS `field` WHERE OLD.`source_id` IS NOT NEW.`source_id` OR OLD.`target_id` IS NOT NEW.`target_id`
    UNION ALL SELECT 'label' AS `field` WHERE OLD.`label` IS NOT NEW.`label`
    UNION ALL SELECT 'weight' AS `field` WHERE OLD.`weight` IS NOT NEW.`weight`
    UNION ALL SELECT 'qualifier' AS `field` WHERE OLD.`qualifier` IS NOT NEW.`qualifier`
    UNION ALL SELECT 'confidence' AS `field` WHERE OLD.`confidence` IS NOT NEW.`confidence`
    UNION ALL SELECT 'contentJson' AS `field` WHERE OLD.`content_json` IS NOT NEW.`content_json`
    UNION ALL SELECT 'styleJson' AS `field` WHERE OLD.`style_json` IS NOT NEW.`style_json`
    UNION ALL SELECT 'aiGenerated' AS `field` WHERE OLD.`ai_generated` IS NOT NEW.`ai_generated`
  ) AS `changed` WHERE true
  ON CONFLICT (`record_id`, `field`) DO UPDATE SET `changed_at` = excluded.`changed_at`;
END;
--> statement-breakpoint
CREATE TRIGGER `connections_field_times_gone` AFTER DELETE ON `connections`
BEGIN
  DELETE FROM `sync_field_times` WHERE `record_id` = OLD.`id`;
  INSERT INTO `sync_field_times` (`record_id`, `field`, `changed_at`)
  SELECT OLD.`id`, '@deleted', CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER) WHERE NOT EXISTS (SELECT 1 FROM `sync_applying`);
END;
--> statement-breakpoint
CREATE TRIGGER `media_assets_field_times` AFTER UPDATE ON `media_assets`
WHEN NOT EXISTS (SELECT 1 FROM `sync_applying`)
BEGIN
  INSERT INTO `sync_field_times` (`record_id`, `field`, `changed_at`)
  SELECT NEW.`id`, `changed`.`field`, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER) FROM (
    SELECT 'nodeId' AS `field` WHERE OLD.`node_id` IS NOT NEW.`node_id`
    UNION ALL SELECT 'kind' AS `field` WHERE OLD.`kind` IS NOT NEW.`kind`
    UNION ALL SELECT 'title' AS `field` WHERE OLD.`title` IS NOT NEW.`title`
    UNION ALL SELECT 'originalFilename' AS `field` WHERE OLD.`original_filename` IS NOT NEW.`original_filename`
    UNION ALL SELECT 'mimeType' AS `field` WHERE OLD.`mime_type` IS NOT NEW.`mime_type`
    UNION ALL SELECT 'sizeBytes' AS `field` WHERE OLD.`size_bytes` IS NOT NEW.`size_bytes`
    UNION ALL SELECT 'durationSec' AS `field` WHERE OLD.`duration_sec` IS NOT NEW.`duration_sec`
    UNION ALL SELECT 'checksum' AS `field` WHERE OLD.`checksum` IS NOT NEW.`checksum`
    UNION ALL SELECT 'transcript' AS `field` WHERE OLD.`status` IS NOT NEW.`status` OR OLD.`transcript_text` IS NOT NEW.`transcript_text` OR OLD.`segments` IS NOT NEW.`segments` OR OLD.`transcript_engine` IS NOT NEW.`transcript_engine` OR OLD.`transcript_lang` IS NOT NEW.`transcript_lang` OR OLD.`transcribed_at` IS NOT NEW.`transcribed_at` OR OLD.`error` IS NOT NEW.`error`
  ) AS `changed` WHERE true
  ON CONFLICT (`record_id`, `field`) DO UPDATE SET `changed_at` = excluded.`changed_at`;
END;
--> statement-breakpoint
CREATE TRIGGER `media_assets_field_times_gone` AFTER DELETE ON `media_assets`
BEGIN
  DELETE FROM `sync_field_times` WHERE `record_id` = OLD.`id`;
  INSERT INTO `sync_field_times` (`record_id`, `field`, `changed_at`)
  SELECT OLD.`id`, '@deleted', CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER) WHERE NOT EXISTS (SELECT 1 FROM `sync_applying`);
END;
