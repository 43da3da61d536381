IF OBJECT_ID(N'[dbo].[t]]x''y]') IS NOT NULL
    THROW 50016, N'Die Tabelle [dbo].[t]]x''y] existiert bereits.', 1;
BEGIN TRY
    BEGIN TRANSACTION;
    CREATE TABLE [dbo].[t]]x'y] (
        [c]]'1] nvarchar(20) NOT NULL CONSTRAINT [DF_t]]x'y_c]]'1] DEFAULT (N'O''Brien')
    );
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'it''s', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N't]x''y';
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Bob''s [col]', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N't]x''y', @level2type = N'COLUMN', @level2name = N'c]''1';
    COMMIT TRANSACTION;
END TRY
BEGIN CATCH
    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;
    THROW;
END CATCH;
