IF OBJECT_ID(N'[dbo].[t]]x''y]') IS NOT NULL
    THROW 50016, N'Die Tabelle [dbo].[t]]x''y] existiert bereits.', 1;
DECLARE @offen int = @@TRANCOUNT;
BEGIN TRY
    IF @offen = 0
        BEGIN TRANSACTION;
    ELSE
        SAVE TRANSACTION xemy_schritt;
    CREATE TABLE [dbo].[t]]x'y] (
        [c]]'1] nvarchar(20) NOT NULL CONSTRAINT [DF_t]]x'y_c]]'1] DEFAULT (N'O''Brien')
    );
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'it''s', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N't]x''y';
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Bob''s [col]', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N't]x''y', @level2type = N'COLUMN', @level2name = N'c]''1';
    IF @offen = 0
        COMMIT TRANSACTION;
END TRY
BEGIN CATCH
    IF @offen = 0 AND @@TRANCOUNT > 0
        ROLLBACK TRANSACTION;
    ELSE IF @offen > 0 AND XACT_STATE() = 1
        ROLLBACK TRANSACTION xemy_schritt;
    THROW;
END CATCH;
